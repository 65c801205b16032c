import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { SvelteSet } from 'svelte/reactivity';
import FileTree from '../src/components/sidebar/FileTree.svelte';
import NoteSearch from '../src/components/sidebar/NoteSearch.svelte';
import { buildTree } from '../src/lib/sidebar/tree';
import type { VaultNote } from '../src/lib/types';

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  document.body.innerHTML = '';
});

/** 100 folders of 19 notes: the listing's cap of 2,000 entries. */
function bigListing(): VaultNote[] {
  const list: VaultNote[] = [];
  for (let f = 0; f < 100; f++) {
    const dir = `F${String(f).padStart(3, '0')}`;
    list.push({ path: `/w/${dir}`, rel: dir, kind: 'dir' });
    for (let n = 0; n < 19; n++) list.push({ path: `/w/${dir}/n${n}.md`, rel: `${dir}/n${n}.md`, kind: 'note' });
  }
  return list;
}

function mountTree(list: VaultNote[]) {
  const state = $state({ list, currentPath: null as string | null });
  const noop = () => {};
  const target = document.createElement('div');
  target.style.height = '600px';
  document.body.append(target);
  const props = {
    get tree() {
      return buildTree(state.list);
    },
    workspace: '/w',
    get currentPath() {
      return state.currentPath;
    },
    closed: new SvelteSet<string>(),
    onSelect: noop,
    onOpenAttach: noop,
    onRename: noop,
    onDelete: noop,
    onDeleteFolder: noop,
    onArchive: noop,
    onMove: async () => {},
  };
  const cmp = mount(FileTree, { target, props });
  flushSync();
  stop = () => unmount(cmp);
  const rows = () => [...target.querySelectorAll<HTMLElement>('.t-row')];
  return { state, target, rows };
}

describe('the file tree on a large workspace', () => {
  it('puts only the rows in view into the page, the full height kept for scrolling', () => {
    const t = mountTree(bigListing());
    expect(t.rows().length).toBeGreaterThan(0);
    expect(t.rows().length).toBeLessThan(60);
    expect(t.target.querySelector<HTMLElement>('.t-rows')!.style.height).toBe(`${2000 * 26}px`);
  });

  it('keeps the drawn rows when the listing is read again or the current note changes', () => {
    const t = mountTree(bigListing());
    const before = t.rows();
    t.state.list = [...bigListing(), { path: '/w/zz.md', rel: 'zz.md', kind: 'note' }];
    flushSync();
    t.state.currentPath = '/w/F000/n0.md';
    flushSync();
    const after = t.rows();
    expect(after.length).toBe(before.length);
    after.forEach((row, i) => expect(row).toBe(before[i]));
    expect(after.filter((r) => r.classList.contains('cur')).map((r) => r.dataset.path)).toEqual(['/w/F000/n0.md']);
  });
});

describe('the row menu and the delete confirmation', () => {
  const press = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  /** A press followed by a click that an element outside the tree keeps to itself, as the rail's buttons do. */
  function clickStoppedOutside() {
    const button = document.body.appendChild(document.createElement('button'));
    button.addEventListener('click', (e) => e.stopPropagation());
    press(button);
    button.click();
    flushSync();
  }

  it('the menu stays for presses on itself and closes on any other; the confirmation ends only outside the tree', () => {
    const t = mountTree([
      { path: '/w/a.md', rel: 'a.md', kind: 'note' },
      { path: '/w/b.md', rel: 'b.md', kind: 'note' },
    ]);
    const row = (path: string) => t.target.querySelector<HTMLElement>(`.t-row[data-path="${path}"]`)!;
    const menu = () => document.querySelector('.t-menu');

    row('/w/a.md').querySelector<HTMLElement>('.t-more')!.click();
    flushSync();
    press(menu()!);
    flushSync();
    expect(menu()).not.toBeNull();
    clickStoppedOutside();
    expect(menu()).toBeNull();

    row('/w/a.md').querySelector<HTMLElement>('.t-more')!.click();
    flushSync();
    press(menu()!.querySelector('.danger')!);
    menu()!.querySelector<HTMLElement>('.danger')!.click();
    flushSync();
    expect([menu(), row('/w/a.md').classList.contains('confirming')]).toEqual([null, true]);
    press(row('/w/b.md'));
    flushSync();
    expect(row('/w/a.md').classList.contains('confirming')).toBe(true);
    clickStoppedOutside();
    expect(row('/w/a.md').classList.contains('confirming')).toBe(false);
  });
});

describe('the note search', () => {
  it('finds what the sidebar listing holds now, a rename included, and asks for a fresh listing on focus', () => {
    const state = $state({ notes: [{ path: '/w/plan.md', rel: 'plan.md', kind: 'note' }] as VaultNote[] });
    let focused = 0;
    const target = document.body.appendChild(document.createElement('div'));
    const cmp = mount(NoteSearch, {
      target,
      props: {
        get notes() {
          return state.notes;
        },
        currentPath: null,
        focusSignal: 0,
        open: true,
        onOpenNote: () => {},
        onFocus: () => focused++,
      },
    });
    stop = () => unmount(cmp);
    flushSync();
    const field = target.querySelector<HTMLInputElement>('.ts-field')!;
    field.dispatchEvent(new FocusEvent('focus'));
    field.value = 'roadmap';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    const found = () => [...target.querySelectorAll('.ts-rel')].map((el) => el.textContent);
    expect([found(), focused]).toEqual([[], 1]);
    state.notes = [{ path: '/w/roadmap.md', rel: 'roadmap.md', kind: 'note' }];
    flushSync();
    expect(found()).toEqual(['roadmap.md']);
  });

  it('leaves Enter and Escape to an input method while it composes', () => {
    const opened: string[] = [];
    const target = document.body.appendChild(document.createElement('div'));
    const cmp = mount(NoteSearch, {
      target,
      props: {
        notes: [{ path: '/w/zhong.md', rel: 'zhong.md', kind: 'note' }] as VaultNote[],
        currentPath: null,
        focusSignal: 0,
        open: true,
        onOpenNote: (path: string) => opened.push(path),
        onFocus: () => {},
      },
    });
    stop = () => unmount(cmp);
    flushSync();
    const field = target.querySelector<HTMLInputElement>('.ts-field')!;
    field.value = 'zhong';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    for (const key of ['Enter', 'Escape']) {
      field.dispatchEvent(new KeyboardEvent('keydown', { key, isComposing: true, bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: 229, bubbles: true }));
    }
    flushSync();
    expect([opened, target.querySelector('.note-search') !== null]).toEqual([[], true]);
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    flushSync();
    expect(opened).toEqual(['/w/zhong.md']);
  });
});
