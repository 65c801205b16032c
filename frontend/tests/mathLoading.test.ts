import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../src/lib/bridge';
import { Documents } from '../src/lib/documents/documents.svelte';
import { withMath } from '../src/lib/mathLoader';
import { FakeEditor, FakeNative } from './fakeNative';

// A file of its own: the typesetter must not be in the page yet when the document opens.
describe('the typesetter loaded on demand', () => {
  afterEach(() => setBridge(null));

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
