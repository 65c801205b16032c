// The page's side of the conversion worker: one worker for the page's life, answers by request id.
// Where no worker can start, the conversion runs in the page instead, its code loaded then.

interface Pending {
  resolve(markdown: string): void;
  reject(error: unknown): void;
}

let worker: Worker | null = null;
let broken = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function startWorker(): Worker | null {
  if (worker || broken) return worker;
  try {
    worker = new Worker(new URL('./worker.ts', import.meta.url), { type: 'module' });
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; markdown?: string; error?: string }>) => {
    const p = pending.get(e.data.id);
    pending.delete(e.data.id);
    if (e.data.error !== undefined) p?.reject(e.data.error);
    else p?.resolve(e.data.markdown ?? '');
  };
  // A worker that cannot load fails every request still out; later ones convert in the page.
  worker.onerror = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    const waiting = [...pending.values()];
    pending.clear();
    for (const p of waiting) p.reject('worker failed');
  };
  return worker;
}

const convertInPage = async (html: string) => (await import('./htmlToMarkdown')).pasteHtmlToMarkdown(html);

export function convertHtmlOffThread(html: string): Promise<string> {
  const w = startWorker();
  if (!w) return convertInPage(html);
  const id = nextId++;
  return new Promise<string>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    w.postMessage({ id, html });
  }).catch(() => convertInPage(html));
}
