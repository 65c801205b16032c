// Note paths as the interface shows and compares them.

export const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
export const stem = (path: string) => fileName(path).replace(/\.(md|markdown)$/i, '');
export const isInside = (path: string, folder: string) => path.startsWith(folder + '/');

/**
 * Where `path` is after the note or folder at `from` moved to `to`: a folder carries what is
 * inside it along; any other path stays.
 */
export const movedPath = (path: string, from: string, to: string, isDir: boolean) =>
  path === from || (isDir && isInside(path, from)) ? to + path.slice(from.length) : path;
