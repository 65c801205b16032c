// Opening and closing documents. A document with a record is shown at once from it; a new
// one is asked of the native side once however often it is opened meanwhile, and a later
// open overtakes an earlier one, which then only leaves its record behind.
import * as native from '../bridge';
import { errorText } from '../bridge';
import { mergeBlocks, toBlockItems } from '../blocks.svelte';
import { holdsMath, mathReady, preloadMathFor } from '../mathLoader';
import { LAST_HELD_MATH, LAST_KEY, saveFlag, storageRemove, storageSet } from '../storage';
import { FIRST_BLOCKS, takeEarly } from './earlyOpen';
import { afterFirstFrames } from '../frames';
import { loadCodeOf } from '../editor/markdownSupport';
import type { BlockItem, BlocksUpdated, DocSnapshot } from '../types';
import type { DocsContext } from './context';
import type { OpenDoc } from './openDoc.svelte';
import type { SaveCycle } from './saveCycle.svelte';

export class Opening {
  /** Opens waiting for the native side; the progress bar shows while there are any. */
  count = $state(0);
  private pending = new Map<string, Promise<DocSnapshot>>();
  private seq = 0;

  constructor(
    private readonly ctx: DocsContext,
    private readonly save: SaveCycle,
  ) {}

  /**
   * Shows the document at `path`, with `style` when given; failures go to the error line. A
   * note made from the untitled page takes that page's editor state (`fromUntitled`).
   */
  async open(path: string, style?: string, fromUntitled = false): Promise<void> {
    // A composition under way ends in the document where it began.
    if (this.ctx.editor.composing()) await this.ctx.editor.endComposition();
    const seq = ++this.seq;
    if (this.ctx.open.current !== null) void this.save.flush();
    const known = this.ctx.open.find(path);
    if (known) {
      if (style) known.style = style;
      this.show(known);
      return;
    }
    this.count++;
    try {
      const snap = await this.request(path);
      // A formula's TeX must not show for a frame and then jump to its typeset form, nor code in the
      // editor plain and then coloured.
      const code = loadCodeOf(snap.text);
      if (holdsMath(snap.blocks)) await mathReady().catch(() => undefined);
      await code;
      const doc = this.ctx.open.find(snap.path) ?? this.add(snap);
      if (style) doc.style = style;
      if (seq !== this.seq) return;
      this.ctx.shell.opened(snap);
      this.show(doc, path, fromUntitled);
    } catch (e) {
      this.ctx.error = errorText(e);
    } finally {
      this.count--;
    }
  }

  /** Start-up: the last document when wanted and still there, else the welcome note. */
  async openFirst(last: string | null): Promise<void> {
    if (last) {
      await this.open(last);
      if (this.ctx.error === null) return;
      storageRemove(LAST_KEY);
      this.ctx.error = null;
    }
    await this.openWelcome();
  }

  async newNote(): Promise<void> {
    try {
      const path = await native.noteCreate();
      this.ctx.shell.listingChanged?.();
      await this.open(path);
    } catch (e) {
      this.ctx.error = errorText(e);
    }
  }

  onBlocksUpdated(payload: BlocksUpdated): void {
    const doc = this.ctx.open.current;
    if (doc === null || payload.path !== doc.path) return;
    this.takeBlocks(doc, payload);
  }

  /** The record of a document opened the first time; a large one's other blocks follow its first screen. */
  private add(snap: DocSnapshot): OpenDoc {
    const doc = this.ctx.open.add(snap.path, snap.text, []);
    this.fill(doc, snap);
    return doc;
  }

  /** The document's blocks from a snapshot of it; a large one's other blocks follow its first screen. */
  fill(doc: OpenDoc, snap: DocSnapshot): void {
    doc.blocks = withSources(toBlockItems(snap.blocks), () => snap.text);
    doc.allBlocks = () => Promise.resolve();
    // Asked once the first screen is drawn: the large answer would hold that frame up. An edit made
    // before reaches the page as a splice of the short list; this whole list comes after its update
    // (document commands run in order) and puts every block in place. A closed document takes nothing.
    // An export cannot wait for the frames: it asks at once (and again after a failure).
    if (snap.more) {
      let asked: Promise<void> | null = null;
      doc.allBlocks = () =>
        (asked ??= native.docBlocks(doc.path).then(
          (payload) => {
            this.takeBlocks(doc, payload);
            doc.allBlocks = () => Promise.resolve();
          },
          (e) => {
            asked = null;
            throw e;
          },
        ));
      afterFirstFrames(() => doc.allBlocks().catch(() => undefined));
    }
  }

  private takeBlocks(doc: OpenDoc, payload: BlocksUpdated): void {
    const merged = mergeBlocks(doc.blocks, payload);
    // Only the blocks this update delivered can lack their source: a splice's run, else all of them.
    const s = payload.splice;
    withSources(s ? merged.slice(s.at, s.at + payload.blocks.length) : merged, () => this.ctx.editor.text(doc));
    doc.blocks = merged;
  }

  async closeTab(path: string): Promise<void> {
    const doc = this.ctx.open.find(path);
    const index = doc ? this.ctx.open.tabs.indexOf(doc) : -1;
    if (!doc || index < 0) return;
    const current = doc === this.ctx.open.current;
    // A tab whose last save failed is not closed: its text would be lost.
    const saved = current ? await this.save.flush() : !doc.dirty || (await this.save.trySave(doc));
    if (!saved) return;
    try {
      await this.save.queue.barrier(() => native.docClose(doc.path));
    } catch (e) {
      this.ctx.error = errorText(e);
      return;
    }
    const at = this.ctx.open.tabs.indexOf(doc);
    this.drop(doc);
    if (current) await this.afterRemoval(at < 0 ? index : at);
  }

  /** Forgets a document gone from the interface (closed or deleted). */
  drop(doc: OpenDoc): void {
    this.ctx.open.remove(doc);
    this.ctx.editor.forget(doc);
  }

  /** The current document went: the tab now at `index` (or the last) follows, else a new note. */
  async afterRemoval(index: number): Promise<void> {
    this.ctx.open.current = null;
    const tabs = this.ctx.open.tabs;
    if (tabs.length === 0) {
      this.ctx.editor.show(null);
      this.ctx.untitledTyped = false;
      await this.newNote();
      return;
    }
    await this.open(tabs[Math.min(index, tabs.length - 1)].path);
  }

  private async openWelcome(): Promise<void> {
    let path: string | null;
    try {
      path = await native.welcomeSeed();
    } catch (e) {
      this.ctx.error = errorText(e);
      return;
    }
    if (path) {
      await this.open(path);
      this.ctx.error = null;
    }
  }

  private show(doc: OpenDoc, remembered = doc.path, fromUntitled = false): void {
    // Keys typed until now belong to the document shown until now, and are saved with it.
    this.ctx.editor.takePendingInput();
    const leaving = this.ctx.open.current;
    if (leaving !== null && leaving !== doc && this.save.state === 'typing') void this.save.flush();
    this.ctx.open.current = doc;
    this.ctx.open.addTab(doc);
    if (fromUntitled) this.ctx.editor.claim(doc);
    else this.ctx.editor.show(doc);
    this.ctx.error = null;
    storageSet(LAST_KEY, remembered);
    saveFlag(LAST_HELD_MATH, holdsMath(doc.blocks.slice(0, FIRST_BLOCKS)));
    this.save.restart(doc);
  }

  private request(path: string): Promise<DocSnapshot> {
    let request = this.pending.get(path);
    if (!request) {
      // An early request has seen to the typesetter already.
      request = takeEarly(path) ?? undefined;
      if (!request) {
        request = native.docOpen(path, FIRST_BLOCKS);
        request.then((snap) => preloadMathFor(snap.blocks), () => undefined);
      }
      this.pending.set(path, request);
      const forget = () => this.pending.delete(path);
      request.then(forget, forget);
    }
    return request;
  }
}

/**
 * Gives new blocks whose html holds "$" their Markdown source (from `text`, in which block
 * offsets count UTF-8 bytes), so formulas can be typeset from what was typed. A block keeps
 * the source it was given while its html stays the same. The text is only read when such a
 * block is there: building it from the editor costs a pass over the whole document.
 */
function withSources(blocks: BlockItem[], text: () => string): BlockItem[] {
  let bytes: Uint8Array | null = null;
  const decoder = new TextDecoder();
  for (const b of blocks) {
    if (b.src !== undefined || !b.html.includes('$')) continue;
    bytes ??= new TextEncoder().encode(text());
    b.src = decoder.decode(bytes.subarray(b.start, b.end));
  }
  return blocks;
}
