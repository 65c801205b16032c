// The editor's paste handler: images go to the workspace, HTML is converted off the page's
// thread (the text it replaces is tracked meanwhile), plain text may be fenced as code.
import { StateEffect, StateField, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { clipboardFlavours, convertPaste, hasHtml, type ClipboardFlavours } from './convertPaste';
import { convertHtmlOffThread } from './offThread';
import { pasteImage } from './pasteImage';

export interface PasteOptions {
  smartPasteCode(): boolean;
  saveImage(data: string, mime: string): Promise<string>;
  onImagePasted(path: string): void;
  onToast(text: string): void;
  /** Conversions under way, for the pane to show while a large paste converts. */
  onConverting(count: number): void;
  /**
   * The clipboard's HTML read natively, without blocking the page (the web view's own read of a
   * large paste holds the window for seconds); without it the paste event's data is read.
   */
  readHtml?: () => Promise<string | null>;
  /**
   * The clipboard's image read natively: the web view hands the page no files for a copied picture
   * or a copied image file.
   */
  readImage?: () => Promise<{ data: string; mime: string } | null>;
}

/** A paste the page sees no text in may still be an image that only the native side can read. */
function mayHoldImage(data: DataTransfer | null): boolean {
  const types = Array.from(data?.types ?? []);
  if (types.includes('text/html')) return false;
  return types.includes('text/uri-list') || types.includes('Files') || (data?.getData('text/plain') ?? '') === '';
}

interface Waiting {
  id: number;
  from: number;
  to: number;
}

const addWaiting = StateEffect.define<Waiting>();
const dropWaiting = StateEffect.define<number>();

/** Where each converting paste will land, kept in step with the edits made meanwhile. */
const waitingField = StateField.define<Waiting[]>({
  create: () => [],
  update(list, tr) {
    let out = tr.docChanged ? list.map((w) => ({ ...w, from: tr.changes.mapPos(w.from, -1), to: tr.changes.mapPos(w.to, 1) })) : list;
    for (const e of tr.effects) {
      if (e.is(addWaiting)) out = [...out, e.value];
      else if (e.is(dropWaiting)) out = out.filter((w) => w.id !== e.value);
    }
    return out;
  },
});

let nextPaste = 1;

export function pasteChain(opts: PasteOptions): Extension {
  let converting = 0;
  const busy = (step: number) => opts.onConverting((converting += step));

  /** Pastes what `flavours` comes to, at the spot the paste was made, however the text moved meanwhile; nothing for null. */
  async function convertLater(view: EditorView, flavours: ClipboardFlavours | Promise<ClipboardFlavours | null>) {
    const { from, to } = view.state.selection.main;
    const selected = view.state.sliceDoc(from, to);
    const id = nextPaste++;
    view.dispatch({ effects: addWaiting.of({ id, from, to }) });
    busy(1);
    let clip: ClipboardFlavours | null = { html: null, text: '' };
    let converted = '';
    try {
      clip = await flavours;
      if (clip && hasHtml(clip)) converted = await convertHtmlOffThread(clip.html!);
    } catch {
      // Markup the converter cannot take: the paste falls back to the plain text.
    } finally {
      busy(-1);
    }
    // The document may have been switched meanwhile: its state then has no record of this paste.
    const spot = view.state.field(waitingField, false)?.find((w) => w.id === id);
    if (!spot) return;
    if (clip === null) {
      view.dispatch({ effects: dropWaiting.of(id) });
      return;
    }
    const markdown = convertPaste(clip, opts.smartPasteCode(), selected, () => converted) ?? clip.text;
    view.dispatch({
      changes: { from: spot.from, to: spot.to, insert: markdown },
      selection: { anchor: spot.from + markdown.length },
      effects: dropWaiting.of(id),
      userEvent: 'input.paste',
      scrollIntoView: true,
    });
  }

  const handler = EditorView.domEventHandlers({
    paste(event, view) {
      if (view.state.readOnly) return true;
      const data = event.clipboardData;
      const image = Array.from(data?.files ?? []).find((f) => f.type.startsWith('image/'));
      if (image) {
        event.preventDefault();
        void pasteImage(image, view, opts.saveImage, opts.onImagePasted, opts.onToast);
        return true;
      }
      if (opts.readImage && mayHoldImage(data)) {
        event.preventDefault();
        const text = data?.getData('text/plain') ?? '';
        const found = opts.readImage().catch(() => null);
        // No image after all: the text is pasted as any other, where the paste was made.
        void convertLater(
          view,
          found.then((image) => {
            if (!image) return text === '' ? null : { html: null, text };
            void pasteImage(image, view, opts.saveImage, opts.onImagePasted, opts.onToast);
            return null;
          }),
        );
        return true;
      }
      if (opts.readHtml && data?.types.includes('text/html')) {
        event.preventDefault();
        const text = data.getData('text/plain');
        const html = opts.readHtml().catch(() => null);
        void convertLater(view, html.then((h) => ({ html: h, text })));
        return true;
      }
      const clip = clipboardFlavours(data);
      if (clip && hasHtml(clip)) {
        event.preventDefault();
        void convertLater(view, clip);
        return true;
      }
      const { from, to } = view.state.selection.main;
      // No HTML is left to convert on this path.
      const markdown = convertPaste(clip, opts.smartPasteCode(), view.state.sliceDoc(from, to), () => '');
      if (markdown === null) return false;
      event.preventDefault();
      view.dispatch({ changes: { from, to, insert: markdown }, selection: { anchor: from + markdown.length }, userEvent: 'input.paste', scrollIntoView: true });
      return true;
    },
  });
  return [waitingField, handler];
}
