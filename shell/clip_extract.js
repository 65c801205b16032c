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

  // The main content as a reader view finds it, from a copy of the page; null when it finds none.
  const fromReader = () => {
    const found = new Readability(document.cloneNode(true)).parse();
    if (!found || !found.content) return null;
    const content = new DOMParser().parseFromString(found.content, 'text/html').body;
    return {
      title: document.title || '',
      html: found.content,
      // Not laid out, so its text as a reader sees it: white space collapsed.
      textLen: (found.textContent || '').replace(/\s+/g, ' ').trim().length,
      images: imagesIn(content),
    };
  };

  // The first choice stands when it holds most of the page's text. Otherwise it is a teaser, a legend
  // or one paragraph of many, and the reader view's choice is taken when it holds more.
  const extract = () => {
    const chosen = firstChoice();
    const chosenLength = textOf(chosen).length;
    if (chosenLength * 2 >= textOf(document.body).length) return fromElement(chosen, chosenLength);
    const reader = fromReader();
    return reader && reader.textLen > chosenLength ? reader : fromElement(chosen, chosenLength);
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
    if (sent || !body || !parsed) return;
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
