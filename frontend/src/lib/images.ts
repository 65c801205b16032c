import { imageRead } from './bridge';

export interface LocalImage {
  uri: string;
  width: number;
  height: number;
}

/** A workspace image is one under "images/", with one leading "./" allowed. */
export function workspaceImage(src: string | null): string | null {
  if (src === null) return null;
  const rel = src.startsWith('./') ? src.slice(2) : src;
  return rel.startsWith('images/') ? rel : null;
}

const IMG_TAG = /<img\b[^>]*>/gi;
const SRC_ATTR = /\ssrc="([^"]*)"/i;

/** Points image tags of known workspace images at their data, with their sizes set. */
export function rewriteKnownImages(html: string, known: Map<string, LocalImage>): string {
  if (known.size === 0) return html;
  return html.replace(IMG_TAG, (tag) => {
    const m = SRC_ATTR.exec(tag);
    const rel = m ? workspaceImage(m[1]) : null;
    const img = rel === null ? undefined : known.get(rel);
    if (!m || !img) return tag;
    const size = img.width > 0 ? ` width="${img.width}" height="${img.height}"` : '';
    return tag.replace(m[0], ` src="${img.uri}"${size} data-local="1"`);
  });
}

/**
 * Every workspace image of the html pointed at its data, read now where it must be: what the
 * preview has drawn so far does not matter. An image that cannot be read keeps its path.
 */
export async function inlineWorkspaceImages(htmls: string[]): Promise<string[]> {
  const rels = new Set<string>();
  for (const html of htmls) {
    for (const [tag] of html.matchAll(IMG_TAG)) {
      const rel = workspaceImage(SRC_ATTR.exec(tag)?.[1] ?? null);
      if (rel !== null) rels.add(rel);
    }
  }
  const known = new Map<string, LocalImage>();
  await Promise.all(
    [...rels].map((rel) =>
      imageRead(rel).then(
        (uri) => void known.set(rel, { uri, width: 0, height: 0 }),
        () => undefined,
      ),
    ),
  );
  return htmls.map((html) => rewriteKnownImages(html, known));
}

function naturalSize(uri: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve) => {
    const probe = new Image();
    probe.onload = () => resolve({ width: probe.naturalWidth, height: probe.naturalHeight });
    probe.onerror = () => resolve({ width: 0, height: 0 });
    probe.src = uri;
  });
}

/** Loads one workspace image into its element; the block's map remembers it. */
export async function loadLocalImage(el: HTMLImageElement, rel: string, known: Map<string, LocalImage>): Promise<void> {
  el.classList.add('is-loading');
  try {
    let img = known.get(rel);
    if (!img) {
      const uri = await imageRead(rel);
      img = { uri, ...(await naturalSize(uri)) };
      known.set(rel, img);
    }
    if (!el.isConnected) return;
    if (img.width > 0) {
      el.width = img.width;
      el.height = img.height;
    }
    el.src = img.uri;
    el.classList.replace('is-loading', 'is-fresh');
  } catch {
    el.classList.remove('is-loading');
  }
}

/** Remote or relative images fade in once loaded. */
export function watchImage(el: HTMLImageElement): void {
  if (el.complete) return;
  el.classList.add('is-loading');
  el.addEventListener('load', () => el.classList.replace('is-loading', 'is-fresh'), { once: true });
  el.addEventListener('error', () => el.classList.remove('is-loading'), { once: true });
}
