// Runs in the probe page, in a script world of its own: finds the article and hands it to the native
// side through the clip scheme. The native side fills in the probe's key before it runs.
(() => {
  const key = 'CLIP_KEY';
  // UTF-8, URL-safe Base64 without padding: the one alphabet the native side reads.
  const send = (text) => {
    const payload = btoa(unescape(encodeURIComponent(text)))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    location.href = `clip://localhost/${key}?${payload}`;
  };

  const textOf = (element) => (element && element.innerText) || '';

  const chosenElement = () => {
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

  const extract = () => {
    const chosen = chosenElement();
    const images = [];
    for (const image of chosen.querySelectorAll('img')) {
      if (images.length >= 30) break;
      const source = image.getAttribute('src') || image.getAttribute('data-src');
      if (source) images.push(source);
    }
    return {
      title: document.title || '',
      html: chosen.innerHTML || '',
      textLen: textOf(chosen).length,
      images,
    };
  };

  // A page with enough text is ready at once; a shorter one once it has loaded and its text has stayed
  // the same for a second, so short pages are not held until the time limit.
  let previous = null;
  let unchanged = 0;
  const timer = setInterval(() => {
    const body = document.body;
    const text = textOf(body);
    unchanged = text === previous ? unchanged + 1 : 0;
    previous = text;
    const settled = document.readyState === 'complete' && unchanged >= 2;
    if (!body || !(text.length > 200 || settled)) return;
    clearInterval(timer);
    try {
      send(JSON.stringify(extract()));
    } catch (error) {
      send(JSON.stringify({ error: String(error) }));
    }
  }, 500);
})();
