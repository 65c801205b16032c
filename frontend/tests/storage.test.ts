import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { Panels } from '../src/lib/sidebar/panels.svelte';
import { loadPref, loadWidth, migrateLegacyKeys, savePref, storageGet } from '../src/lib/storage';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('preferences', () => {
  it.each([
    ['absent', null, true],
    ['stored false', 'false', false],
    ['not JSON', '{oops', true],
    ['taken as stored, unchecked', '"yes"', 'yes'],
  ])('loadPref %s', (_n, raw, want) => {
    if (raw !== null) localStorage.setItem('scrivlane-lineWrap', raw);
    expect(loadPref('lineWrap', true)).toBe(want);
  });

  it('writes JSON under the prefixed key', () => {
    savePref('fmtMode', 'bubble');
    expect(storageGet('scrivlane-fmtMode')).toBe('"bubble"');
  });

  it.each([
    ['9999', 534],
    ['abc', 232],
    ['10', 150],
    ['300', 300],
    ['', 232],
    [null, 232],
  ])('tree width from %j', (raw, want) => {
    if (raw !== null) localStorage.setItem('scrivlane-treeW', raw);
    expect(loadWidth('treeW', 232, 150, 534)).toBe(want);
  });

  it('falls back to defaults when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(loadPref('editorFs', 16)).toBe(16);
    expect(loadWidth('outlineW', 170, 120, 391)).toBe(170);
    expect(() => savePref('editorFs', 18)).not.toThrow();
    expect(() => migrateLegacyKeys()).not.toThrow();
  });
});

describe('legacy key migration', () => {
  it.each([
    ['moves a value', null, 'false'],
    ['fills an empty new key', '', 'false'],
    ['keeps a non-empty new key', 'true', 'true'],
  ])('%s', (_n, existing, want) => {
    localStorage.setItem('mirewisp-lineWrap', 'false');
    if (existing !== null) localStorage.setItem('scrivlane-lineWrap', existing);
    migrateLegacyKeys();
    expect(localStorage.getItem('scrivlane-lineWrap')).toBe(want);
    expect(localStorage.getItem('mirewisp-lineWrap')).toBeNull();
  });

  it('moves every old key', () => {
    localStorage.setItem('mirewisp-a', '1');
    localStorage.setItem('mirewisp-b', '2');
    localStorage.setItem('other', '3');
    migrateLegacyKeys();
    expect([localStorage.getItem('scrivlane-a'), localStorage.getItem('scrivlane-b'), localStorage.getItem('other')]).toEqual(['1', '2', '3']);
    expect(localStorage.length).toBe(3);
  });
});

describe('sidebar panels', () => {
  it('come back at the next load as they were left, under the keys earlier versions wrote', () => {
    localStorage.setItem('scrivlane-treeW', '300');
    const panels = new Panels();
    const stop = panels.persist();
    expect([panels.treeOpen, panels.treeW, panels.outlineW]).toEqual([true, 300, 170]);
    panels.treeOpen = false;
    panels.treeW = 260;
    panels.outlineW = 200;
    flushSync();
    stop();
    expect(['treeOpen', 'treeW', 'outlineW'].map((k) => localStorage.getItem('scrivlane-' + k))).toEqual(['0', '260', '200']);
    const next = new Panels();
    expect([next.treeOpen, next.treeW, next.outlineW]).toEqual([false, 260, 200]);
  });
});
