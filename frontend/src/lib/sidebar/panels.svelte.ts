// The sidebar's panels: which are open and how wide, the tree's state and widths kept in
// local storage (the outline starts closed at every load).
import { loadFlag, loadWidth, saveFlag, saveWidth } from '../storage';

export const TREE_W = { initial: 232, min: 150, max: 534 };
export const OUTLINE_W = { initial: 170, min: 120, max: 391 };

export class Panels {
  treeOpen = $state(loadFlag('treeOpen') ?? true);
  outlineOpen = $state(false);
  treeW = $state(loadWidth('treeW', TREE_W.initial, TREE_W.min, TREE_W.max));
  outlineW = $state(loadWidth('outlineW', OUTLINE_W.initial, OUTLINE_W.min, OUTLINE_W.max));
  /** A panel is being resized: the page is not selectable meanwhile. */
  dragging = $state(false);

  /** Stores the tree's state and the widths whenever they change; returns the function that stops it. */
  persist(): () => void {
    return $effect.root(() => {
      $effect(() => saveFlag('treeOpen', this.treeOpen));
      $effect(() => saveWidth('treeW', this.treeW));
      $effect(() => saveWidth('outlineW', this.outlineW));
    });
  }
}
