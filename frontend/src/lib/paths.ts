// Note paths as the interface shows and compares them.

export const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
export const stem = (path: string) => fileName(path).replace(/\.(md|markdown)$/i, '');
export const isInside = (path: string, folder: string) => path.startsWith(folder + '/');
