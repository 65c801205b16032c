import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount, untrack, type Component } from 'svelte';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import EditorPane from '../src/components/EditorPane.svelte';
import PreviewPane from '../src/components/PreviewPane.svelte';
import { replaceAllText } from '../src/lib/editor/editor';
import { renderMath } from '../src/lib/math';
import { setBridge } from '../src/lib/bridge';
import { EditorSlot } from '../src/lib/editor/slot';
import { OpenDocs, type OpenDoc } from '../src/lib/documents/openDoc.svelte';
import { mergeBlocks, toBlockItems } from '../src/lib/blocks.svelte';
import { CHUNK } from '../src/lib/previewChunks.svelte';
import { collectBlocks } from '../src/lib/export/collect';
import type { BlockItem, Edit, ViewMode } from '../src/lib/types';
import { FakeNative } from './fakeNative';

let cleanup: (() => void)[] = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
  document.body.innerHTML = '';
  setBridge(null);
});

/** Mounts a component into the page and unmounts it after the test: its element and its exports. */
function place<P extends Record<string, any>, E extends Record<string, any>>(component: Component<P, E, any>, props: NoInfer<P>) {
  const target = document.createElement('div');
  document.body.append(target);
  const exports = mount(component, { target, props });
  flushSync();
  cleanup.push(() => unmount(exports));
  return { target, exports };
}

function mountEditor(initial: { path: string | null; text: string; readonly?: boolean; lineWrap?: boolean }) {
  const batches: Edit[][] = [];
  const titles: string[] = [];
  const cursors: string[] = [];
  // The controller as the pane sees it: setting `path` and `text` shows the document at that
  // path (kept from before, else opened with that text), `readonly` stands for archived.
  const open = new OpenDocs();
  const docs = $state({
    editor: new EditorSlot(),
    archived: initial.readonly ?? false,
    handleEdits: (e: Edit[]) => void batches.push(e),
    autoRename: (t: string) => void titles.push(t),
  });
  const shown = $state({ path: initial.path, text: initial.text });
  const shownUi = $state({ focusMode: false, viewMode: 'split' as ViewMode, setCursor: (l: number, c: number) => void cursors.push(`${l}:${c}`), showToast: () => {} });
  const props = {
    set viewMode(m: ViewMode) {
      shownUi.viewMode = m;
    },
    set path(p: string | null) {
      shown.path = p;
    },
    set text(t: string) {
      shown.text = t;
    },
    set readonly(r: boolean) {
      docs.archived = r;
    },
  };
  const docAt = (path: string, text: string): OpenDoc => open.find(path) ?? open.add(path, text, []);
  const { target } = place(EditorPane, {
    docs,
    prefs: { lineNums: false, lineWrap: initial.lineWrap ?? true, livePreview: true, smartPasteCode: true, fmtMode: 'edge' },
    ui: shownUi,
  });
  cleanup.push(
    $effect.root(() => {
      $effect(() => {
        const { path, text } = shown;
        untrack(() => docs.editor.show(path === null ? null : docAt(path, text)));
      });
    }),
  );
  flushSync();
  const host = {
    forget: (path: string) => {
      const doc = open.find(path);
      if (doc) open.remove(doc);
    },
  };
  const view = EditorView.findFromDOM(target.querySelector<HTMLElement>('.cm-editor')!)!;
  const typeAt = (from: number, to: number, insert: string) =>
    view.dispatch({ changes: { from, to, insert }, userEvent: 'input.type' });
  return { props, view, host, batches, titles, cursors, typeAt };
}

describe('EditorPane', () => {
  it('sends one batch per user change and none for whole-text replacements', () => {
    const e = mountEditor({ path: '/w/a.md', text: 'hello world' });
    expect(e.view.state.doc.toString()).toBe('hello world');
    expect(e.batches).toEqual([]);
    e.typeAt(5, 5, 'x');
    e.view.dispatch({ changes: [{ from: 0, to: 1, insert: 'H' }, { from: 7, insert: '😀' }], userEvent: 'input' });
    replaceAllText(e.view, 'other');
    expect(e.batches).toEqual([
      [{ start: 5, end: 5, insert: 'x' }],
      [{ start: 7, end: 7, insert: '😀' }, { start: 0, end: 1, insert: 'H' }],
    ]);
    expect(e.titles).toEqual(['hellox world', 'Hellox 😀world']);
  });

  it('is set up once, with the first document and the settings already in its state', () => {
    const made = vi.spyOn(EditorState, 'create');
    const updated = vi.spyOn(EditorView.prototype, 'update');
    const replaced = vi.spyOn(EditorView.prototype, 'setState');
    const e = mountEditor({ path: '/w/a.md', text: '# A\n\n## B', readonly: true, lineWrap: false });
    expect([made.mock.calls.length, updated.mock.calls.length, replaced.mock.calls.length]).toEqual([1, 0, 0]);
    expect(e.view.state.doc.toString()).toBe('# A\n\n## B');
    expect([e.view.state.readOnly, e.view.contentDOM.classList.contains('cm-lineWrapping'), e.view.contentDOM.querySelector('.cm-syntaxDim') !== null]).toEqual([true, false, true]);
    expect([e.view.state.selection.main.head, e.cursors]).toEqual([0, ['1:1']]);
    vi.restoreAllMocks();
  });

  it('keeps each document\'s text and undo history, and forgets closed ones', () => {
    const e = mountEditor({ path: '/w/a.md', text: 'A' });
    e.typeAt(1, 1, '1');
    e.view.dispatch({ selection: { anchor: 2 } });
    e.props.path = '/w/b.md';
    e.props.text = 'B';
    flushSync();
    expect(e.view.state.doc.toString()).toBe('B');
    e.view.dispatch({ selection: { anchor: 1 } });
    e.props.path = '/w/a.md';
    e.props.text = 'A1';
    flushSync();
    expect(e.view.state.doc.toString()).toBe('A1');
    // Each switch tells the status bar where that document's cursor is.
    expect(e.cursors.slice(-2)).toEqual(['1:2', '1:3']);
    // Undo reaches A's own edit, never B's text.
    e.view.dispatch(e.view.state.update({ changes: { from: 1, to: 2 }, userEvent: 'undo' }));
    expect(e.view.state.doc.toString()).toBe('A');
    e.host.forget('/w/b.md');
    e.props.path = '/w/b.md';
    e.props.text = 'a new note of the same name';
    flushSync();
    expect(e.view.state.doc.toString()).toBe('a new note of the same name');
  });

  it('takes no keys while the preview-only view hides it, and takes them again when shown', async () => {
    const e = mountEditor({ path: '/w/a.md', text: 'kept' });
    const content = e.view.contentDOM;
    content.focus();
    e.props.viewMode = 'preview';
    flushSync();
    expect(content.contentEditable).toBe('false');
    expect(document.activeElement).not.toBe(content);
    e.view.dispatch(e.view.state.replaceSelection('from a command')); // an AI result, a dropped image
    expect(e.view.state.doc.toString()).toBe('from a commandkept');
    e.props.viewMode = 'split';
    flushSync();
    expect(content.contentEditable).toBe('true');
    await vi.waitFor(() => expect(document.activeElement).toBe(content));
  });

  it('refuses every change while read-only, programmatic ones included', () => {
    const e = mountEditor({ path: '/w/Archive/a.md', text: 'kept', readonly: true });
    e.typeAt(0, 0, 'x');
    // A toolbar command or an AI result dispatches directly.
    e.view.dispatch(e.view.state.replaceSelection('![图片](images/a.png)'));
    expect(e.view.state.doc.toString()).toBe('kept');
    expect(e.batches).toEqual([]);
    e.props.path = '/w/Archive/b.md';
    e.props.text = 'shown anyway';
    flushSync();
    expect(e.view.state.doc.toString()).toBe('shown anyway');
    e.props.readonly = false;
    flushSync();
    e.typeAt(0, 0, '>');
    expect(e.view.state.doc.toString()).toBe('>shown anyway');
  });
});

describe('renderMath', () => {
  const draw = (html: string, src?: string) => {
    const el = document.createElement('div');
    el.innerHTML = html;
    renderMath(el, src);
    return el;
  };
  const formulas = (el: HTMLElement) =>
    [...el.querySelectorAll('annotation')].map((a) => a.textContent);

  it.each([
    ['<p>$x_1$</p>', undefined, ['x_1'], ''],
    ['<p>costs $5 and $6</p>', undefined, [], 'costs $5 and $6'],
    ['<p><code>$x$</code> and $y$</p>', undefined, ['y'], '$x$ and '],
    ['<p>$$\\int_0^1 f$$</p>', undefined, ['\\int_0^1 f'], ''],
    // The renderer took the stars and underscores as emphasis; the source knows better.
    ['<p>$a<em>b</em>c$ and $x</p>', '$a*b*c$ and $x', ['a*b*c'], ' and $x'],
    ['<p>$x^$ and $y^$</p>'.replace('$ and $y^', '<em>$ and $y^</em>'), '$x^*$ and $y^*$', ['x^*', 'y^*'], ' and '],
    ['<p>$a_1 + b<em>2$ and $c</em>3$</p>', '$a_1 + b_2$ and $c_3$', ['a_1 + b_2', 'c_3'], ' and '],
  ])('%s', (html, src, want, text) => {
    const el = draw(html, src);
    expect(formulas(el)).toEqual(want);
    const plain = el.cloneNode(true) as HTMLElement;
    plain.querySelectorAll('.katex').forEach((k) => k.remove());
    expect(plain.textContent).toBe(text);
  });

  it('draws a bad formula in place instead of failing', () => {
    const el = draw('<p>before $\\frac{1$ after</p>');
    expect(el.querySelector('.katex-error')).not.toBeNull();
    expect(el.textContent).toContain('before');
  });
});

describe('PreviewPane', () => {
  const blocks = (n: number): BlockItem[] =>
    Array.from({ length: n }, (_, i) => ({ id: i + 1, start: i * 4, end: i * 4 + 3, line: i * 2 + 1, html: `<p>b${i}</p>` }));

  function mountPreview(list: BlockItem[], caretBytesFrom?: (line: number) => number | null) {
    const native = new FakeNative();
    setBridge(native);
    const clicks: number[] = [];
    const syncs: number[] = [];
    // One object stands in for both stores the pane reads: the current document and the interface.
    // Its blocks are held as the document holds them, not deeply proxied.
    const props = new (class {
      current = $state.raw<OpenDoc | null>(null);
      blocks = $state.raw(list);
      currentStyle = 'classic';
      setStyle = () => {};
      cursorLine = $state(1);
      cursorCol = $state(1);
      viewMode = 'split' as const;
      focusMode = false;
      scheme = 'light' as const;
    })();
    const { target, exports: pane } = place(PreviewPane, { docs: props, ui: props, onBlockClick: (l: number) => void clicks.push(l), onScrollSync: (l: number) => void syncs.push(l), caretBytesFrom });
    return { target, props, clicks, syncs, native, pane };
  }
  const count = (t: HTMLElement) => t.querySelectorAll('.md-block').length;

  // The mount's frames, steps and clock under the test's hand.
  const FAKE_CLOCK = ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] as const;

  /** Runs the mount's frames and steps one at a time until none is left; the counts after each. */
  function runSteps(seen: () => number): number[] {
    const counts: number[] = [];
    while (vi.getTimerCount() > 0) {
      vi.advanceTimersToNextTimer();
      flushSync();
      counts.push(seen());
    }
    return counts;
  }

  /** Block elements put into and taken out of `target` from now on. */
  function blockChurn(target: HTMLElement) {
    const seen: MutationRecord[] = [];
    const mo = new MutationObserver((records) => void seen.push(...records));
    mo.observe(target, { subtree: true, childList: true });
    const blocksIn = (records: MutationRecord[], nodes: (r: MutationRecord) => NodeList) => {
      const found = new Set<Element>();
      for (const r of records) {
        for (const n of nodes(r)) {
          if (!(n instanceof Element)) continue;
          if (n.classList.contains('md-block')) found.add(n);
          for (const el of n.querySelectorAll('.md-block')) found.add(el);
        }
      }
      return found.size;
    };
    return () => {
      const records = [...seen.splice(0), ...mo.takeRecords()];
      return { added: blocksIn(records, (r) => r.addedNodes), removed: blocksIn(records, (r) => r.removedNodes) };
    };
  }

  it('mounts a large document once: the first screen at once, the rest in growing steps after it', () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const { target } = mountPreview(blocks(1000));
    const churn = blockChurn(target);
    const first = count(target);
    const seen = runSteps(() => count(target));
    expect(first).toBe(100);
    expect(seen.at(-1)).toBe(1000);
    const grown = seen.filter((n, i) => n !== (i === 0 ? first : seen[i - 1]));
    expect(grown.every((n, i) => n > (i === 0 ? first : grown[i - 1]))).toBe(true);
    expect(grown.length).toBeGreaterThan(2);
    expect(churn()).toEqual({ added: 900, removed: 0 });
    vi.useRealTimers();
  }, 30_000); // a thousand blocks in the test DOM take seconds on a loaded machine

  it('a document opened with all its blocks mounts each block once, and no step runs while keys are pressed', () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const { target, props } = mountPreview([]);
    const churn = blockChurn(target);
    // Opening shows the document and its blocks in one go, as the controller does.
    props.current = {} as OpenDoc;
    props.blocks = blocks(600);
    flushSync();
    expect(churn()).toEqual({ added: 100, removed: 0 });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'x' }));
    vi.advanceTimersByTime(300);
    flushSync();
    expect(count(target)).toBe(100);
    runSteps(() => count(target));
    expect(count(target)).toBe(600);
    expect(churn()).toEqual({ added: 500, removed: 0 });
    vi.useRealTimers();
  }, 30_000);

  it('a list that grows by far more than a screen (a large paste) mounts in steps too', () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const { target, props } = mountPreview(blocks(3));
    props.blocks = [...props.blocks, ...blocks(500).slice(3)];
    flushSync();
    expect(count(target)).toBe(100);
    runSteps(() => count(target));
    expect(count(target)).toBe(500);
    vi.useRealTimers();
  }, 30_000);

  it('the rest of a document opened with its first blocks mounts after them, leaving them drawn', () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const all = blocks(1000);
    const { target, props } = mountPreview(all.slice(0, 200));
    runSteps(() => count(target));
    const churn = blockChurn(target);
    props.blocks = all;
    flushSync();
    runSteps(() => count(target));
    expect([...target.querySelectorAll('.md-block')].map((el) => el.getAttribute('data-block-id'))).toEqual(all.map((b) => String(b.id)));
    // At most the last group of the first blocks is drawn again.
    expect(churn().removed).toBeLessThanOrEqual(25);
    vi.useRealTimers();
  }, 30_000);

  it('a splice that adds or removes blocks in a large document touches only the blocks around it', () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const { target, props } = mountPreview(toBlockItems(blocks(2000)));
    runSteps(() => count(target));
    vi.useRealTimers();
    const mo = new MutationObserver(() => {});
    mo.observe(target, { subtree: true, attributes: true, childList: true, characterData: true });
    // The blocks whose elements changed, came or went.
    const touchedIds = () =>
      new Set(
        mo.takeRecords().flatMap((r) => {
          const own = (r.target instanceof Element ? r.target : r.target.parentElement)?.closest('.md-block');
          const nodes = [...r.addedNodes, ...r.removedNodes].filter((n): n is Element => n instanceof Element);
          const blocksIn = nodes.flatMap((n) => [...(n.classList.contains('md-block') ? [n] : []), ...n.querySelectorAll('.md-block')]);
          return [own, ...blocksIn].filter((el) => el).map((el) => el!.getAttribute('data-block-id'));
        }),
      );
    const cases = [
      // A new line splits block 1000 in two: it is retyped, one block follows it.
      { name: 'a block split by a new line', splice: { at: 999, removed: 1, from: 3998, bytes: 1, lines: 1 },
        views: [{ id: 5001, start: 3996, end: 3998, line: 1999, html: '<p>b9</p>' }, { id: 5002, start: 3999, end: 4000, line: 2001, html: '<p>99</p>' }],
        touched: ['1000', '5001', '5002'] },
      // The two joined again: two blocks go, one comes.
      { name: 'two blocks joined', splice: { at: 999, removed: 2, from: 3998, bytes: -1, lines: -1 },
        views: [{ id: 5003, start: 3996, end: 3999, line: 1999, html: '<p>b999</p>' }],
        touched: ['5001', '5002', '5003'] },
      // A block written after the last one.
      { name: 'a block added at the end', splice: { at: 2000, removed: 0, from: 8000, bytes: 5, lines: 2 },
        views: [{ id: 5004, start: 8000, end: 8004, line: 4001, html: '<p>end</p>' }],
        touched: ['5004'] },
    ];
    for (const c of cases) {
      props.blocks = mergeBlocks(props.blocks, { path: '', full: false, blocks: c.views, splice: c.splice });
      flushSync();
      expect([...touchedIds()].sort(), c.name).toEqual(c.touched);
      expect([...target.querySelectorAll('.md-block')].map((el) => el.getAttribute('data-block-id')), c.name).toEqual(
        props.blocks.map((b) => String(b.id)),
      );
    }
    mo.disconnect();
  }, 30_000);

  it('a jump while a large document mounts mounts up to the block jumped to and marks it', async () => {
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const { target, props, pane } = mountPreview(toBlockItems(blocks(1000)));
    const churn = blockChurn(target);
    await pane.goTo(props.blocks[599].line);
    flushSync();
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe('600');
    expect(count(target)).toBeLessThan(1000);
    runSteps(() => count(target));
    expect(count(target)).toBe(1000);
    expect(churn()).toEqual({ added: 900, removed: 0 });
    vi.useRealTimers();
  }, 30_000);

  it('typesets formulas far off screen only when asked to draw everything (an export)', async () => {
    // An observer that never reports: no block ever comes near the view by itself.
    vi.stubGlobal('IntersectionObserver', class { observe() {} unobserve() {} });
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const list = blocks(150);
    list[149] = { ...list[149], html: '<p>$x^2$</p>' };
    const { target, pane } = mountPreview(list);
    runSteps(() => 0);
    vi.useRealTimers();
    const last = () => target.querySelector('[data-block-id="150"]')!;
    expect(last().querySelector('.katex')).toBeNull();
    await pane.drawAll();
    expect(last().querySelector('.katex')).not.toBeNull();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  /**
   * A page laid out by rule, for a test DOM that lays nothing out: every block 20 px high (those of
   * `tallIds` 2000 px), a parked group as high as its box says, the pane 400 px high; and an
   * intersection observer that reports each group near (within two pane heights) or far whenever
   * `settle` is called and it changed.
   */
  function fakeLayout(tallIds = new Set<number>()) {
    const TALL = 2000;
    const PANE = 400;
    const BLOCK = 20;
    let scroll = 0;
    let io: { run: (entries: IntersectionObserverEntry[]) => void; watched: Map<Element, boolean | null> } | null = null;
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        watched = new Map<Element, boolean | null>();
        constructor(public run: (entries: IntersectionObserverEntry[]) => void) {
          io = this;
        }
        observe(el: Element) {
          this.watched.set(el, null);
        }
        unobserve(el: Element) {
          this.watched.delete(el);
        }
      },
    );
    const blockHeight = (el: Element) => (tallIds.has(Number(el.getAttribute('data-block-id'))) ? TALL : BLOCK);
    const height = (el: Element): number =>
      el.classList.contains('md-chunk')
        ? (el as HTMLElement).style.height !== ''
          ? parseFloat((el as HTMLElement).style.height)
          : [...el.querySelectorAll('.md-block')].reduce((sum, b) => sum + blockHeight(b), 0)
        : el.closest('.md-block')
          ? blockHeight(el.closest('.md-block')!)
          : PANE;
    const top = (el: Element): number => {
      if (el.classList.contains('md-chunk')) {
        let y = -scroll;
        for (let c = el.previousElementSibling; c; c = c.previousElementSibling) y += height(c);
        return y;
      }
      if (el.classList.contains('md-block')) {
        let y = top(el.parentElement!);
        for (let b = el.previousElementSibling; b; b = b.previousElementSibling) y += blockHeight(b);
        return y;
      }
      // What is inside a block sits where the block does.
      const block = el.closest('.md-block');
      return block ? top(block) : 0;
    };
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const y = top(this);
      const h = height(this);
      return { top: y, bottom: y + h, height: h, left: 0, right: 100, width: 100, x: 0, y } as DOMRect;
    });
    const hook = (scroller: HTMLElement) => {
      Object.defineProperty(scroller, 'scrollTop', { get: () => scroll, set: (v: number) => void (scroll = v) });
      Object.defineProperty(scroller, 'clientHeight', { get: () => PANE });
    };
    /** Reports the groups whose nearness changed, until none does. */
    const settle = () => {
      for (let round = 0; round < 10; round++) {
        const entries = [...io!.watched]
          .map(([el, was]) => {
            const r = el.getBoundingClientRect();
            const near = r.bottom >= -2 * PANE && r.top <= 3 * PANE;
            io!.watched.set(el, near);
            return was === near ? null : ({ target: el, isIntersecting: near, boundingClientRect: r } as unknown as IntersectionObserverEntry);
          })
          .filter((e) => e !== null);
        if (entries.length === 0) return;
        io!.run(entries);
      }
      throw new Error('the groups never settled');
    };
    return { PANE, BLOCK, TALL, hook, settle, scrollTo: (y: number) => void (scroll = y), scrolled: () => scroll };
  }

  it('keeps only the groups near the view in the page; the scroll height, scroll sync, jumps and export stay whole', async () => {
    const layout = fakeLayout();
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const list = toBlockItems(blocks(1000));
    list[989] = { ...list[989], html: '<h2>Far <em>away</em></h2>' };
    list[0] = { ...list[0], html: '<p><a href="#far-away">to the end</a></p>' };
    const { target, props, syncs, pane } = mountPreview(list);
    runSteps(() => count(target));
    vi.useRealTimers();
    const scroller = target.querySelector<HTMLElement>('.preview')!;
    layout.hook(scroller);
    const total = list.length * layout.BLOCK;
    const groups = () => [...target.querySelectorAll<HTMLElement>('.md-chunk')];
    const pageHeight = () => groups().reduce((sum, g) => sum + g.getBoundingClientRect().height, 0);
    const drawnIds = () => [...target.querySelectorAll('.md-block')].map((el) => Number(el.getAttribute('data-block-id')));
    const frame = () => new Promise((done) => requestAnimationFrame(done));
    const rand = (() => {
      let seed = 11;
      return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    })();

    for (let step = 0; step < 12; step++) {
      const y = Math.floor(rand() * (total - layout.PANE));
      layout.scrollTo(y);
      // Scrolled where nothing is drawn yet: the sync names the block there all the same.
      scroller.dispatchEvent(new Event('scroll'));
      await frame();
      const middle = Math.floor((y + layout.PANE / 2) / layout.BLOCK);
      expect(syncs.at(-1), `step ${step}: sync`).toBe(list[middle].line);
      layout.settle();
      const ids = drawnIds();
      // Every block in view is drawn, in order, and no more than the view and two screens each side.
      const inView = list.slice(Math.floor(y / layout.BLOCK), Math.ceil((y + layout.PANE) / layout.BLOCK)).map((b) => b.id);
      expect(inView.every((id) => ids.includes(id)), `step ${step}: in view`).toBe(true);
      expect(ids, `step ${step}: order`).toEqual([...ids].sort((a, b) => a - b));
      expect(ids.length, `step ${step}: drawn`).toBeLessThanOrEqual((5 * layout.PANE) / layout.BLOCK + 2 * CHUNK);
      expect(pageHeight(), `step ${step}: scroll height`).toBe(total);
      expect(layout.scrolled(), `step ${step}: the view held still`).toBe(y);
    }

    // An outline jump to a parked block draws it, marks it and brings it to the middle.
    layout.scrollTo(0);
    layout.settle();
    await pane.goTo(list[700].line);
    flushSync();
    await frame();
    layout.settle();
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe(String(list[700].id));
    expect(layout.scrolled()).toBe(700 * layout.BLOCK - (layout.PANE - layout.BLOCK) / 2);
    expect(drawnIds()).not.toContain(list[0].id);

    // The cursor moving to a parked block does the same.
    props.cursorLine = list[100].line;
    flushSync();
    await frame();
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe(String(list[100].id));
    expect(layout.scrolled()).toBe(100 * layout.BLOCK - (layout.PANE - layout.BLOCK) / 2);

    // A link to a heading in a parked group finds it.
    layout.scrollTo(0);
    layout.settle();
    target.querySelector<HTMLElement>('a[href="#far-away"]')!.click();
    await frame();
    layout.settle();
    expect(drawnIds()).toContain(list[989].id);
    expect(layout.scrolled()).toBe(989 * layout.BLOCK - (layout.PANE - layout.BLOCK) / 2);

    // An export reads every block, in order; afterwards the far groups are parked again.
    const release = await pane.drawAll();
    layout.settle();
    expect(collectBlocks(target.querySelector('article')).length).toBe(list.length);
    expect(drawnIds()).toEqual(list.map((b) => b.id));
    release();
    layout.settle();
    expect(drawnIds().length).toBeLessThanOrEqual((5 * layout.PANE) / layout.BLOCK + 2 * CHUNK);
    expect(pageHeight()).toBe(total);
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  }, 30_000);

  it('follows the caret into a large note still mounting once its block is in the page, unless the writer scrolled meanwhile', () => {
    const layout = fakeLayout();
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const middleOf = (i: number) => i * layout.BLOCK - (layout.PANE - layout.BLOCK) / 2;
    const cases = [
      { name: 'the end, reached by the last step', at: 999, scrolled: null, expected: middleOf(999) },
      { name: 'a block among the first drawn', at: 60, scrolled: null, expected: middleOf(60) },
      { name: 'the end, the preview scrolled by hand meanwhile', at: 999, scrolled: 500, expected: 500 },
    ];
    for (const c of cases) {
      const { target, props } = mountPreview(toBlockItems(blocks(1000)));
      const scroller = target.querySelector<HTMLElement>('.preview')!;
      layout.hook(scroller);
      layout.scrollTo(0);
      props.cursorLine = props.blocks[c.at].line;
      flushSync();
      expect(count(target), c.name).toBeLessThan(1000);
      if (c.scrolled !== null) {
        // Keys pressed hold the mount's steps; then, past the pane's own scrolling, a scroll by hand.
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'x' }));
        vi.advanceTimersByTime(350);
        expect(count(target), c.name).toBeLessThan(1000);
        layout.scrollTo(c.scrolled);
        scroller.dispatchEvent(new Event('scroll'));
      }
      runSteps(() => count(target));
      expect(count(target), c.name).toBe(1000);
      expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id'), c.name).toBe(String(props.blocks[c.at].id));
      expect(layout.scrolled(), c.name).toBe(c.expected);
      cleanup.splice(0).forEach((f) => f());
    }
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  }, 30_000);

  it('a block taller than the pane is shown where the caret is in it, and followed as the caret moves inside it', () => {
    const TALL_ID = 11;
    const layout = fakeLayout(new Set([TALL_ID]));
    vi.useFakeTimers({ toFake: [...FAKE_CLOCK] });
    const list = toBlockItems(blocks(30));
    const at = list.findIndex((b) => b.id === TALL_ID);
    // A paragraph of 1,000 bytes on one line.
    list[at] = { ...list[at], start: 100_000, end: 101_000 };
    const top = at * layout.BLOCK;
    const lowest = top + layout.TALL - layout.PANE;
    let caret: number | null = null;
    const { target, props } = mountPreview(list, (line) => (line === list[at].line ? caret : null));
    const scroller = target.querySelector<HTMLElement>('.preview')!;
    layout.hook(scroller);
    const settle = () => {
      flushSync();
      runSteps(() => 0);
    };
    const cases = [
      { name: 'entered with the caret three quarters in', caret: 750, expected: top + 0.75 * layout.TALL - layout.PANE / 2 },
      { name: 'entered at its start', caret: 0, expected: top },
      { name: 'entered where the caret is not known', caret: null, expected: top },
      { name: 'entered at its end', caret: 1000, expected: lowest },
    ];
    for (const c of cases) {
      props.cursorLine = 1;
      settle();
      // Just past the block: none of it in view.
      layout.scrollTo(top + layout.TALL);
      caret = c.caret;
      props.cursorLine = list[at].line;
      settle();
      expect(layout.scrolled(), c.name).toBe(c.expected);
    }
    // The caret moving inside it: from its end to its start, then halfway.
    caret = 1;
    props.cursorCol = 2;
    settle();
    expect(layout.scrolled(), 'back to its start').toBe(top);
    caret = 500;
    props.cursorCol = 501;
    settle();
    expect(layout.scrolled(), 'halfway').toBe(top + 0.5 * layout.TALL - layout.PANE / 2);
    // Once the writer scrolls the preview, the caret inside the block no longer moves it.
    vi.advanceTimersByTime(400);
    layout.scrollTo(300);
    scroller.dispatchEvent(new Event('scroll'));
    settle();
    caret = 1000;
    props.cursorCol = 1001;
    settle();
    expect(layout.scrolled(), 'after a scroll by hand').toBe(300);
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('moves the active mark with the cursor and keeps untouched blocks', () => {
    const { target, props } = mountPreview(blocks(5));
    props.cursorLine = 6;
    flushSync();
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe('3');
    const third = target.querySelector('[data-block-id="3"]');
    // Lines inserted above: html stays null, the lines move, the element stays.
    props.blocks = props.blocks.map((b) => ({ ...b, line: b.line + 10 }));
    props.cursorLine = 15;
    flushSync();
    expect(target.querySelector('[data-block-id="3"]')).toBe(third);
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe('3');
  });

  it('a new line moves the blocks after it without touching their elements', () => {
    const { target, props, clicks } = mountPreview(toBlockItems(blocks(60)));
    const mo = new MutationObserver(() => {});
    mo.observe(target, { subtree: true, attributes: true, childList: true, characterData: true });
    // A line break typed into the first block: every later block is a line further down.
    const splice = { at: 0, removed: 1, from: 2, bytes: 1, lines: 1 };
    props.blocks = mergeBlocks(props.blocks, { path: '', full: false, blocks: [{ id: 1, start: 0, end: 4, line: 1, html: '<p>b\n0</p>' }], splice });
    flushSync();
    const touched = new Set(
      mo.takeRecords().map((r) => (r.target instanceof Element ? r.target : r.target.parentElement)?.closest('.md-block')?.getAttribute('data-block-id')),
    );
    mo.disconnect();
    expect([...touched]).toEqual(['1']);
    expect(props.blocks[59].line).toBe(59 * 2 + 2);
    // The moved lines still lead clicks to the right place.
    target.querySelector<HTMLElement>('[data-block-id="60"]')!.click();
    expect(clicks).toEqual([120]);
  });

  it('a block retyped in place redraws alone: the list and every other element stay', () => {
    const { target, props } = mountPreview(toBlockItems(blocks(60)));
    props.cursorLine = 5;
    flushSync();
    const before = props.blocks;
    const third = target.querySelector('[data-block-id="3"]');
    const mo = new MutationObserver(() => {});
    mo.observe(target, { subtree: true, attributes: true, childList: true, characterData: true });
    // A letter typed into the third block: the native side names the retyped block anew.
    const splice = { at: 2, removed: 1, from: 11, bytes: 1, lines: 0 };
    props.blocks = mergeBlocks(props.blocks, { path: '', full: false, blocks: [{ id: 99, start: 8, end: 12, line: 5, html: '<p>b2x</p>' }], splice });
    flushSync();
    const records = mo.takeRecords();
    mo.disconnect();
    // The same list: nothing walks the other blocks, whatever the document's length.
    expect(props.blocks).toBe(before);
    expect(records.every((r) => r.target === third || third!.contains(r.target))).toBe(true);
    expect(target.querySelector('[data-block-id="99"]')).toBe(third);
    expect(third!.textContent).toBe('b2x');
    expect(third!.classList.contains('active')).toBe(true);
    expect(props.blocks[59].start).toBe(59 * 4 + 1);
  });

  it('marks the block a new line went into, though the cursor moved before the blocks did', () => {
    const { target, props } = mountPreview(toBlockItems(blocks(60)));
    // A line break at the end of the third block (line 5): the cursor is on line 7 at once, which
    // is still the fourth block's line until the native answer moves it.
    props.cursorLine = 7;
    flushSync();
    const splice = { at: 2, removed: 1, from: 11, bytes: 1, lines: 1 };
    props.blocks = mergeBlocks(props.blocks, { path: '', full: false, blocks: [{ id: 99, start: 8, end: 13, line: 5, html: '<p>b2<br>x</p>' }], splice });
    flushSync();
    expect(target.querySelector('.md-block.active')?.getAttribute('data-block-id')).toBe('99');
  });

  it('hands web links to the system browser and clicks on blocks to the editor', () => {
    const list = blocks(2);
    list[1] = { ...list[1], html: '<p><a href="https://example.com/x">web</a> <a href="file:///etc/passwd">file</a> <a href="#Nowhere">n</a></p>' };
    const { target, clicks, native } = mountPreview(list);
    const links = target.querySelectorAll('a');
    for (const a of links) a.click();
    expect(native.calls.filter((c) => c.cmd === 'open_external').map((c) => c.args.raw)).toEqual(['https://example.com/x']);
    expect(clicks).toEqual([3]); // only the unknown anchor goes on to the block
    (target.querySelector('[data-block-id="1"] p') as HTMLElement).click();
    expect(clicks).toEqual([3, 1]);
  });

  it('shows the slogan while every block is empty', () => {
    const { target, props } = mountPreview([{ id: 1, start: 0, end: 0, line: 1, html: '<p> </p>' }]);
    expect(target.textContent).toContain('沉笔，生光');
    props.blocks = blocks(1);
    flushSync();
    expect(target.textContent).not.toContain('沉笔，生光');
  });
});
