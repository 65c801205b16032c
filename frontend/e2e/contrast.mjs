// The contrast of every drawn text against the colour really under it, computed in the page
// itself from its computed styles: the text's colour, faded by its own and its ancestors' opacity,
// over the backgrounds of its ancestors composed from the first opaque one up (each colour stop of
// a gradient counts). Runs in the web view and in Chromium alike: `contrastScript` is its source.

/* eslint-disable no-undef */
function measureContrast(roots, minimum) {
  const parse = (text) => {
    const m = /rgba?\(\s*([\d.]+)[ ,]+([\d.]+)[ ,]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)/.exec(text);
    if (!m) return null;
    let a = m[4] === undefined ? 1 : parseFloat(m[4]);
    if (m[4] && m[4].endsWith('%')) a /= 100;
    return [Number(m[1]), Number(m[2]), Number(m[3]), a];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c) => 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
  const ratio = (a, b) => {
    const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (l1 + 0.05) / (l2 + 0.05);
  };
  const hex = (c) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  // Every colour the background can show under an element: the composed layers, one per gradient stop.
  const backgrounds = (el) => {
    const layers = [];
    for (let at = el; at; at = at.parentElement) {
      const cs = getComputedStyle(at);
      const stops = (cs.backgroundImage.match(/rgba?\([^)]*\)/g) ?? []).map(parse).filter(Boolean);
      const colour = parse(cs.backgroundColor);
      const options = [];
      if (stops.length > 0) for (const s of stops) options.push(colour && colour[3] > 0 ? over(s, colour) : s);
      else if (colour && colour[3] > 0) options.push(colour);
      if (options.length > 0) layers.push(options);
      if (options.length > 0 && options.every((o) => o[3] >= 1)) break;
    }
    let bases = [[255, 255, 255, 1]];
    for (const options of layers.reverse()) bases = bases.flatMap((b) => options.map((o) => over(o, b)));
    return bases;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    for (let at = el; at; at = at.parentElement) {
      const cs = getComputedStyle(at);
      if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) === 0) return false;
    }
    return true;
  };
  const opacity = (el) => {
    let o = 1;
    for (let at = el; at; at = at.parentElement) o *= Number(getComputedStyle(at).opacity);
    return o;
  };
  let worst = null;
  let count = 0;
  const fails = [];
  const seen = new Set();
  for (const root of roots) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || seen.has(el) || node.data.trim() === '') continue;
      seen.add(el);
      if (!visible(el)) continue;
      const fg = parse(getComputedStyle(el).color);
      if (!fg || fg[3] === 0) continue;
      const faded = opacity(el);
      for (const bg of backgrounds(el)) {
        const text = over([fg[0], fg[1], fg[2], fg[3] * faded], bg);
        const r = ratio(text, bg);
        count++;
        const where = `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : ''}`;
        const entry = { ratio: Math.round(r * 100) / 100, text: node.data.trim().slice(0, 24), where, fg: hex(text), bg: hex(bg) };
        if (!worst || r < worst.ratio) worst = entry;
        if (r < minimum && fails.length < 12) fails.push(entry);
      }
    }
  }
  return { worst, count, fails };
}

export const contrastScript = measureContrast.toString();
