// Short names for narrow places. A name is cut between user-perceived characters, so an emoji,
// a surrogate pair or a letter with its combining marks is never split.

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** The first `count` characters of `name`, or all of it when it is not longer. */
export function shortLabel(name: string, count: number): string {
  let out = '';
  let n = 0;
  for (const { segment } of segmenter.segment(name)) {
    if (n === count) return out;
    out += segment;
    n++;
  }
  return out;
}

/** A tab's label: the file name's first four characters. */
export const tabLabel = (fileName: string) => shortLabel(fileName, 4);
