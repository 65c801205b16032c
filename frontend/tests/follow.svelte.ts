import { untrack } from 'svelte';
import type { Documents } from '../src/lib/documents.svelte';
import type { FakeEditor } from './fakeNative';

/** Makes the fake editor follow the current document as the editor pane does. */
export function follow(docs: Documents, editor: FakeEditor): () => void {
  return $effect.root(() => {
    $effect(() => {
      const path = docs.currentPath;
      const text = docs.text;
      untrack(() => editor.states.show(path, text));
    });
  });
}
