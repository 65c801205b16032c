import type { Edit } from './types';

/** One open document as the queue knows it; renames and moves change `path` in place. */
export interface DocRef {
  path: string;
  /** Deleted or closed: nothing more is sent for it. */
  dead: boolean;
  /** A batch was refused or failed: the native text must be replaced by the editor's. */
  resync: boolean;
  /** Batches up to this number are already part of the text the last resync sent. */
  syncedSeq: number;
  /** Number of the last batch made for this document. */
  lastSeq: number;
}

/**
 * Keeps edit batches and path-changing operations in the order they were made. Batches go
 * out at once without waiting for one another (the native side applies document commands
 * in arrival order); a barrier waits until every batch sent before it has been answered,
 * and batches made meanwhile wait for the barrier, then go out under the path it left.
 */
export class EditQueue<R extends DocRef = DocRef> {
  private tail: Promise<void> = Promise.resolve();
  private inflight = new Set<Promise<unknown>>();
  private seq = 0;
  // Steps chained on `tail` that have not run yet (a barrier until its command is answered).
  private waiting = 0;

  constructor(
    private readonly send: (path: string, edits: Edit[]) => Promise<unknown>,
    private readonly onFail: (ref: R, error: unknown) => void,
  ) {}

  /** Numbers the batch now; it is sent after everything queued before it, at once when nothing is. */
  edit(ref: R, edits: Edit[]): Promise<void> {
    const seq = ++this.seq;
    ref.lastSeq = seq;
    return new Promise<void>((resolve, reject) => {
      this.enqueue(() => {
        if (ref.dead || ref.resync || seq <= ref.syncedSeq) {
          resolve();
          return;
        }
        const sent = this.send(ref.path, edits);
        this.track(sent);
        sent.then(
          () => resolve(),
          (e) => {
            ref.resync = true;
            this.onFail(ref, e);
            reject(e);
          },
        );
      });
    });
  }

  /**
   * Sends `fn`'s command right after everything queued before it, without holding later batches
   * back: the native side takes document commands in the order they arrive.
   */
  inOrder<T>(fn: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.enqueue(() => {
        let sent: Promise<T>;
        try {
          sent = fn();
        } catch (e) {
          sent = Promise.reject(e);
        }
        this.track(sent);
        sent.then(resolve, reject);
      });
    });
  }

  /** Runs `fn` once every earlier batch is answered; later batches wait for it. */
  barrier<T>(fn: () => Promise<T>): Promise<T> {
    this.waiting++;
    const run = this.tail.then(async () => {
      await this.settled();
      return fn();
    });
    const done = () => {
      this.waiting--;
    };
    this.tail = run.then(done, done);
    return run;
  }

  /** The number of the latest batch; a resync covers every batch up to it. */
  currentSeq(): number {
    return this.seq;
  }

  /** Resolves once nothing is queued or in flight. */
  async idle(): Promise<void> {
    for (;;) {
      const tail = this.tail;
      await tail;
      await this.settled();
      if (tail === this.tail && this.inflight.size === 0) return;
    }
  }

  // A step goes out now when nothing waits before it: a microtask later, the page's other work for the
  // same keystroke would run first and the edit's answer would miss the frame that shows the keystroke.
  private enqueue(step: () => void): void {
    if (this.waiting === 0) {
      step();
      return;
    }
    this.waiting++;
    this.tail = this.tail.then(() => {
      this.waiting--;
      step();
    });
  }

  private track(p: Promise<unknown>): void {
    this.inflight.add(p);
    const done = () => this.inflight.delete(p);
    p.then(done, done);
  }

  private async settled(): Promise<void> {
    while (this.inflight.size > 0) await Promise.allSettled([...this.inflight]);
  }
}
