// The page draws the tooltips of its `title` attributes itself (the shell shows none): kept in the
// window (above an element near the bottom edge), broken between words only, and gone as soon as
// the pointer leaves the element, the window loses the pointer or focus, or anything is pressed.

const DELAY_MS = 500;
const GAP = 6;
const EDGE = 8;

/** Starts the tooltips of the whole page; returns the function that stops them. */
export function startTooltips(doc: Document = document): () => void {
  const tip = doc.createElement('div');
  tip.className = 'tooltip';
  tip.setAttribute('role', 'tooltip');
  doc.body.append(tip);
  let owner: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const hide = () => {
    clearTimeout(timer);
    owner = null;
    tip.classList.remove('show');
  };
  const show = (el: Element) => {
    const text = el.getAttribute('title') ?? '';
    if (text === '' || !el.isConnected) return;
    tip.textContent = text;
    tip.classList.add('show');
    const view = doc.documentElement;
    const r = el.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const below = r.bottom + GAP;
    const top = below + t.height <= view.clientHeight - EDGE ? below : Math.max(EDGE, r.top - GAP - t.height);
    const left = Math.min(Math.max(EDGE, r.left + r.width / 2 - t.width / 2), view.clientWidth - EDGE - t.width);
    tip.style.top = `${Math.round(top)}px`;
    tip.style.left = `${Math.round(Math.max(EDGE, left))}px`;
  };
  const over = (e: Event) => {
    const el = (e.target as Element | null)?.closest?.('[title]') ?? null;
    if (el === owner) return;
    hide();
    if (!el) return;
    owner = el;
    timer = setTimeout(() => show(el), DELAY_MS);
  };
  const out = (e: PointerEvent) => {
    if (owner && !(e.relatedTarget instanceof Node && owner.contains(e.relatedTarget))) hide();
  };
  const win = doc.defaultView ?? window;
  doc.addEventListener('pointerover', over, true);
  doc.addEventListener('pointerout', out, true);
  doc.documentElement.addEventListener('pointerleave', hide);
  for (const name of ['pointerdown', 'keydown', 'wheel', 'scroll'] as const) doc.addEventListener(name, hide, true);
  win.addEventListener('blur', hide);
  return () => {
    hide();
    tip.remove();
    doc.removeEventListener('pointerover', over, true);
    doc.removeEventListener('pointerout', out, true);
    doc.documentElement.removeEventListener('pointerleave', hide);
    for (const name of ['pointerdown', 'keydown', 'wheel', 'scroll'] as const) doc.removeEventListener(name, hide, true);
    win.removeEventListener('blur', hide);
  };
}
