import { afterEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../src/lib/bridge';
import { Documents } from '../src/lib/documents/documents.svelte';
import { openEarly } from '../src/lib/documents/earlyOpen';
import { withMath } from '../src/lib/mathLoader';
import { FakeEditor, FakeNative } from './fakeNative';

const typesetter = vi.hoisted(() => ({ evaluated: false }));
vi.mock('../src/lib/math', async (actual) => {
  typesetter.evaluated = true;
  return actual();
});

// A file of its own: the typesetter must not be in the page yet when the document opens.
describe('the typesetter loaded on demand', () => {
  afterEach(() => setBridge(null));

  it('stays out of the page while a document without a formula opens and is first drawn', async () => {
    setBridge(new FakeNative({ '/w/plain.md': '# Plain\n\nno formula, 5 dollars' }));
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    docs.editor.attach(new FakeEditor());
    await docs.openDocument('/w/plain.md');
    await new Promise((r) => setTimeout(r, 50));
    expect(docs.currentPath).toBe('/w/plain.md');
    expect(typesetter.evaluated).toBe(false);
    docs.editor.detach();
  });

  it('stays out of the page at the next start-up too, while the last document is asked for early', async () => {
    localStorage.setItem('scrivlane-last', '/w/plain.md');
    setBridge(new FakeNative({ '/w/plain.md': 'still no formula' }));
    openEarly();
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    docs.editor.attach(new FakeEditor());
    await docs.openFirst('/w/plain.md');
    await new Promise((r) => setTimeout(r, 50));
    expect(docs.blocks.map((b) => b.html)).toEqual(['<p>still no formula</p>']);
    expect(typesetter.evaluated).toBe(false);
    docs.editor.detach();
  });

  it('is in the page when a document with a formula is shown, so its first drawing typesets at once', async () => {
    setBridge(new FakeNative({ '/w/m.md': 'area $\\pi r^2$' }));
    const docs = new Documents({ toast: () => {}, typing: () => {}, opened: () => {} });
    docs.editor.attach(new FakeEditor());
    await docs.openDocument('/w/m.md');
    expect(docs.currentPath).toBe('/w/m.md');
    let typeset = '';
    withMath((math) => {
      const el = document.createElement('div');
      el.innerHTML = docs.blocks[0].html;
      math.renderMath(el, docs.blocks[0].src);
      typeset = el.querySelector('annotation')?.textContent ?? '';
    });
    expect(typeset).toBe('\\pi r^2');
    docs.editor.detach();
  });
});
