// The file tree built from the flat workspace listing, and the rows it shows.
import { fileName, stem } from '../paths';
import type { VaultNote } from '../types';

export interface TreeFile {
  name: string;
  path: string;
  kind: VaultNote['kind'];
}

export interface TreeFolder {
  name: string;
  /** Relative to the workspace with a trailing "/" ("Archive/", "a/b/"); "" for the root. */
  key: string;
  folders: TreeFolder[];
  files: TreeFile[];
}

export const ARCHIVE = 'Archive';

/** Folders first in the given order; files keep the listing's order. */
export function buildTree(list: readonly VaultNote[]): TreeFolder {
  const root: TreeFolder = { name: '', key: '', folders: [], files: [] };
  // Lookups by key keep a 2,000-entry listing linear.
  const byKey = new Map<string, TreeFolder>([['', root]]);
  const folderAt = (parent: TreeFolder, name: string): TreeFolder => {
    const key = parent.key + name + '/';
    let node = byKey.get(key);
    if (!node) {
      node = { name, key, folders: [], files: [] };
      parent.folders.push(node);
      byKey.set(key, node);
    }
    return node;
  };
  for (const entry of list) {
    const parts = entry.rel.split('/');
    const last = parts.pop() ?? '';
    let node = root;
    for (const part of parts) node = folderAt(node, part);
    if (entry.kind === 'dir') folderAt(node, last);
    else node.files.push({ name: stem(last), path: entry.path, kind: entry.kind });
  }
  sortFolders(root, new Intl.Collator());
  return root;
}

function sortFolders(node: TreeFolder, collator: Intl.Collator): void {
  const rank = (f: TreeFolder) => (node.key === '' && f.name === ARCHIVE ? 0 : 1);
  node.folders.sort((a, b) => rank(a) - rank(b) || collator.compare(a.name, b.name));
  for (const f of node.folders) sortFolders(f, collator);
}

/** The small mark drawn in a file's icon: its extension, shortened. */
export function fileBadge(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot < 1 || dot === name.length - 1) return null;
  const ext = name.slice(dot + 1).toLowerCase();
  if (ext === 'md' || ext === 'markdown') return 'MD';
  if (ext === 'pdf') return 'P';
  if (ext === 'doc' || ext === 'docx') return 'W';
  return ext.slice(0, 2).toUpperCase();
}

export type TreeRow =
  | { type: 'folder'; depth: number; folder: TreeFolder; id: string }
  | { type: 'file'; depth: number; file: TreeFile; id: string };

/** The rows as drawn, top to bottom: a closed folder hides what is inside it. */
export function visibleRows(root: TreeFolder, closed: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (node: TreeFolder, depth: number) => {
    for (const folder of node.folders) {
      rows.push({ type: 'folder', depth, folder, id: 'd:' + folder.key });
      if (!closed.has(folder.key)) walk(folder, depth + 1);
    }
    for (const file of node.files) rows.push({ type: 'file', depth, file, id: 'f:' + file.path });
  };
  walk(root, 0);
  return rows;
}

export function allFolderKeys(root: TreeFolder): string[] {
  const keys: string[] = [];
  const walk = (node: TreeFolder) => node.folders.forEach((f) => (keys.push(f.key), walk(f)));
  walk(root);
  return keys;
}

export function findFolder(root: TreeFolder, key: string): TreeFolder | null {
  if (key === '') return root;
  let node: TreeFolder | undefined = root;
  for (const name of key.slice(0, -1).split('/')) {
    node = node.folders.find((f) => f.name === name);
    if (!node) return null;
  }
  return node;
}

/** Notes and sub-folders at any depth below a folder; attachments do not count. */
export function folderContents(folder: TreeFolder): { notes: number; folders: number } {
  let notes = folder.files.filter((f) => f.kind === 'note').length;
  let folders = folder.folders.length;
  for (const sub of folder.folders) {
    const inner = folderContents(sub);
    notes += inner.notes;
    folders += inner.folders;
  }
  return { notes, folders };
}

/** A folder key's absolute path. */
export const folderPath = (workspace: string, key: string) => (key === '' ? workspace : workspace + '/' + key.slice(0, -1));

/** The key of the folder holding an absolute path ("" for the root). */
export function parentKey(workspace: string, path: string): string {
  const rel = path.startsWith(workspace + '/') ? path.slice(workspace.length + 1) : path;
  const slash = rel.lastIndexOf('/');
  return slash < 0 ? '' : rel.slice(0, slash + 1);
}

/**
 * Whether an entry dragged from `path` may be dropped into the folder `key`: not into the folder
 * that already holds it, and a folder not into itself or anything inside it.
 */
export function acceptsDrop(workspace: string, path: string, isDir: boolean, key: string): boolean {
  if (parentKey(workspace, path) === key) return false;
  if (!isDir) return true;
  const own = parentKey(workspace, path) + fileName(path) + '/';
  return !key.startsWith(own);
}
