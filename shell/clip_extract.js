// Runs in the probe page, in a script world of its own: finds the article and hands it to the native
// side through the clip scheme. The native side fills in the probe's key before it runs; the build puts
// the reader-view extractor (@mozilla/readability) where its marker stands, inside this function, so the
// page's scripts can neither see nor change it.
(() => {
  const key = 'CLIP_KEY';
  /* @readability@ */

  // UTF-8, URL-safe Base64 without padding: the one alphabet the native side reads.
  const send = (text) => {
    const payload = btoa(unescape(encodeURIComponent(text)))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    location.href = `clip://localhost/${key}?${payload}`;
  };

  const textOf = (element) => (element && element.innerText) || '';

  // The first <article>, else the element with the longest text.
  const firstChoice = () => {
    const article = document.querySelector('article');
    if (article) return article;
    let best = null;
    let bestLength = 0;
    for (const element of document.body.querySelectorAll('div,section,p,article')) {
      const length = textOf(element).length;
      if (length > bestLength) {
        best = element;
        bestLength = length;
      }
    }
    return best || document.body;
  };

  const imagesIn = (root) => {
    const images = [];
    for (const image of root.querySelectorAll('img')) {
      if (images.length >= 30) break;
      const source = image.getAttribute('src') || image.getAttribute('data-src');
      if (source) images.push(source);
    }
    return images;
  };

  const fromElement = (element, textLen) => ({
    title: document.title || '',
    html: element.innerHTML || '',
    textLen,
    images: imagesIn(element),
  });

  // The main content as a reader view finds it, from a copy of the page, with its parsed copy; null when
  // it finds none.
  const fromReader = () => {
    const found = new Readability(document.cloneNode(true)).parse();
    if (!found || !found.content) return null;
    const content = new DOMParser().parseFromString(found.content, 'text/html').body;
    return {
      content,
      result: {
        title: document.title || '',
        html: found.content,
        // Not laid out, so its text as a reader sees it: white space collapsed.
        textLen: (found.textContent || '').replace(/\s+/g, ' ').trim().length,
        images: imagesIn(content),
      },
    };
  };

  // What surrounds a story without being it: comment threads, sharing, menus and lists of links.
  const CLUTTER_NAMES = /comment|repl(y|ies)|respon|discuss|share|social|sidebar|related|recommend|promo|footer|menu|\bnav|breadcrumb/i;
  const CLUTTER_HEADINGS = /^\s*(comments?|replies|responses|discussion|related|评论|留言|回复|相关)/i;

  const linkTextLength = (root) => [...root.querySelectorAll('a')].reduce((n, link) => n + textOf(link).length, 0);

  // Whether the element is clutter rather than a story: named or headed as such, or made mostly of
  // links or forms.
  const isClutter = (element) => {
    if (element === document.body) return false;
    const names = `${element.id} ${element.getAttribute('class') || ''} ${element.getAttribute('role') || ''}`;
    if (CLUTTER_NAMES.test(names)) return true;
    const heading = element.querySelector('h1,h2,h3');
    if (heading && CLUTTER_HEADINGS.test(textOf(heading) || heading.textContent)) return true;
    const length = textOf(element).length;
    const formLength = [...element.querySelectorAll('form')].reduce((n, form) => n + textOf(form).length, 0);
    return linkTextLength(element) * 2 > length || formLength * 2 > length;
  };

  // A story's mark: its run of paragraphs, measured as the most paragraph text (links aside) that one
  // parent holds. A comment thread puts each paragraph in a comment of its own.
  const paragraphMass = (root) => {
    const byParent = new Map();
    for (const paragraph of root.querySelectorAll('p')) {
      const length = (textOf(paragraph) || paragraph.textContent).length - linkTextLength(paragraph);
      if (length > 0) byParent.set(paragraph.parentNode, (byParent.get(paragraph.parentNode) || 0) + length);
    }
    let most = 0;
    for (const length of byParent.values()) most = Math.max(most, length);
    return most;
  };

  // The element with the longest text that neither is clutter nor holds or lies inside `clutter`.
  const longestOutside = (clutter) => {
    let best = null;
    let bestLength = 0;
    for (const element of document.body.querySelectorAll('div,section,p,article')) {
      if (clutter.contains(element) || element.contains(clutter)) continue;
      const length = textOf(element).length;
      if (length > bestLength && !isClutter(element)) {
        best = element;
        bestLength = length;
      }
    }
    return best;
  };

  // An <article> that holds most of the page's text stands. Otherwise the reader view's choice is taken
  // in place of a teaser, a legend or one paragraph of many when it holds more text, and in place of a
  // longest element with fewer of the story's paragraphs. Where the longest element is clutter (comments
  // longer than the story, a sidebar of links), the story is the longest element outside it or the reader
  // view's choice, whichever holds more of its paragraphs (the element, where they hold as many).
  const extract = () => {
    const chosen = firstChoice();
    const chosenLength = textOf(chosen).length;
    const own = () => fromElement(chosen, chosenLength);
    const clutter = isClutter(chosen);
    const most = chosenLength * 2 >= textOf(document.body).length;
    if (most && !clutter && chosen.tagName === 'ARTICLE') return own();
    const reader = fromReader();
    const readerMass = reader ? paragraphMass(reader.content) : 0;
    if (!clutter) {
      if (!reader) return own();
      if (!most) return reader.result.textLen > chosenLength ? reader.result : own();
      return readerMass > paragraphMass(chosen) * 1.2 ? reader.result : own();
    }
    const story = longestOutside(chosen);
    if (reader && readerMass > (story ? paragraphMass(story) : 0)) return reader.result;
    return story ? fromElement(story, textOf(story).length) : own();
  };

  // A page that sends the reader on elsewhere within seconds (a meta refresh) is not the article: the
  // page it leads to is, and the probe clips that one.
  const refreshesSoon = () => {
    const meta = document.querySelector('meta[http-equiv="refresh" i]');
    const match = /^\s*(\d+(?:\.\d*)?)\s*[;,]\s*(?:url\s*=\s*)?['"]?([^'"\s]+)/i.exec(meta?.getAttribute('content') || '');
    if (!match || Number(match[1]) > 10) return false;
    try {
      return new URL(match[2], location.href).href !== location.href;
    } catch {
      return false;
    }
  };

  // Ready once the document is parsed and its text has stopped changing for a moment, with more than
  // 200 characters; with less, once it has stayed the same for a second. Images, frames and the like
  // are not waited for, they may never arrive; nor, after 5 s, a parser held up by a script.
  const tickMs = 250;
  let ticks = 0;
  let previous = null;
  let unchanged = 0;
  let sent = false;
  const check = () => {
    const body = document.body;
    const parsed = document.readyState !== 'loading' || ticks * tickMs >= 5000;
    if (sent || !body || !parsed || refreshesSoon()) return;
    const text = textOf(body);
    unchanged = text === previous ? unchanged + 1 : 0;
    previous = text;
    if (unchanged < (text.length > 200 ? 1 : 1000 / tickMs)) return;
    sent = true;
    clearInterval(timer);
    try {
      send(JSON.stringify(extract()));
    } catch (error) {
      send(JSON.stringify({ error: String(error) }));
    }
  };
  const timer = setInterval(() => {
    ticks += 1;
    check();
  }, tickMs);
  document.addEventListener('DOMContentLoaded', check);
  check();
})();
