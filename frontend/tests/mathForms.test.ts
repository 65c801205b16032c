import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeEditor, FakeNative } from './fakeNative';

const typesetter = { evaluated: false };

/** A note with inline and display formulas; `side` tells its square apart from other tests' notes. */
const note = (side: string) => `# Areas\n\nA circle: $\\pi r^2$, a square $${side}^2$.\n\n$$\n\\int_0^1 x\\,dx\n$$\n`;
/**
 * Until a start has kept the forms of the note with this square, once its start-up is over (an
 * earlier test's start may still keep its own meanwhile).
 */
async function kept(side: string): Promise<string> {
  for (let waited = 0; waited < 5000; waited += 50) {
    const stored = localStorage.getItem('scrivlane-math-forms');
    if (stored?.includes(`${side}^2`)) return stored;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no forms kept');
}

/** One start of the page: its modules fresh, as a new page has them; local storage is what it keeps. */
async function start(files: Record<string, string>) {
  vi.resetModules();
  typesetter.evaluated = false;
  vi.doMock('../src/lib/math', async (actual) => {
    typesetter.evaluated = true;
    return actual();
  });
  const { setBridge } = await import('../src/lib/bridge');
  const { Documents } = await import('../src/lib/documents/documents.svelte');
  const loader = await import('../src/lib/mathLoader');
  setBridge(new FakeNative(files));
  const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
  docs.editor.attach(new FakeEditor());
  return { docs, loader, stop: () => (docs.editor.detach(), setBridge(null)) };
}

/** The first block with a formula as the preview draws it once typeset. */
function drawn(docs: { blocks: { html: string; src?: string }[] }, typeset: (el: HTMLElement, src?: string) => void): string {
  const block = docs.blocks.find((b) => b.html.includes('$'))!;
  const el = document.createElement('div');
  el.innerHTML = block.html;
  typeset(el, block.src);
  return el.innerHTML;
}

// A file of its own: each start needs the typesetter out of the page until it is asked for.
describe('typeset formulas kept for the next start', () => {
  afterEach(() => localStorage.clear());

  it('draw the last document’s first formulas as KaTeX did, with KaTeX itself left out of the start', async () => {
    const first = await start({ '/w/areas.md': note('a') });
    await first.docs.openDocument('/w/areas.md');
    expect(typesetter.evaluated).toBe(true);
    const byKatex = await new Promise<string>((done) => first.loader.withMath((m) => done(drawn(first.docs, m.renderMath))));
    await kept('a');
    first.stop();

    const next = await start({ '/w/areas.md': note('a') });
    await next.docs.openDocument('/w/areas.md');
    expect(next.docs.currentPath).toBe('/w/areas.md');
    expect(drawn(next.docs, (el, src) => next.loader.typesetBlock(el, src, () => true))).toBe(byKatex);
    expect(byKatex).toContain('katex');
    expect(typesetter.evaluated).toBe(false);
    next.stop();
  });

  it.each([
    ['a formula of the first blocks changed since', 'b', (s: string) => [note('b').replace('b^2', 'c^2'), s]],
    ['the forms were made by another KaTeX', 'd', (s: string) => [note('d'), s.replace(/"stamp":"[^ "]*/, '"stamp":"0.0.1')]],
  ])('are not used when %s: KaTeX is in the page before the document shows', async (_, side, change) => {
    const first = await start({ '/w/areas.md': note(side) });
    await first.docs.openDocument('/w/areas.md');
    const [text, stored] = change(await kept(side));
    first.stop();
    expect(stored).toContain('\\\\pi r^2');
    localStorage.setItem('scrivlane-math-forms', stored);

    const next = await start({ '/w/areas.md': text });
    await next.docs.openDocument('/w/areas.md');
    expect(typesetter.evaluated).toBe(true);
    next.stop();
  });
});
