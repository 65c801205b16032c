import { describe, expect, it } from 'vitest';
import { EditQueue, type DocRef } from '../src/lib/editQueue';

/** A native side that records what was sent and answers only when told to. */
function fakeSide() {
  const sent: string[] = [];
  const answers: (() => void)[] = [];
  const send = (what: string) =>
    new Promise<null>((resolve) => {
      sent.push(what);
      answers.push(() => resolve(null));
    });
  const answerAll = async () => {
    while (answers.length > 0) answers.shift()!();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { sent, send, answerAll };
}

const doc = (): DocRef => ({ path: '/n.md', dead: false, resync: false, syncedSeq: 0, lastSeq: 0 });
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('EditQueue', () => {
  it.each([
    ['an ordered command lets later batches go before it is answered', 'inOrder', ['a', 'b', 'save', 'c']],
    ['a barrier holds later batches until it is answered', 'barrier', ['a', 'b', 'save']],
  ] as const)('%s', async (_name, how, beforeAnswers) => {
    const side = fakeSide();
    const queue = new EditQueue((_path, edits) => side.send(edits[0].insert), () => {});
    const ref = doc();
    void queue.edit(ref, [{ start: 0, end: 0, insert: 'a' }]);
    void queue.edit(ref, [{ start: 1, end: 1, insert: 'b' }]);
    if (how === 'barrier') {
      await settle();
      void side.answerAll();
    }
    const saved = queue[how](() => side.send('save'));
    void queue.edit(ref, [{ start: 2, end: 2, insert: 'c' }]);
    await settle();
    await settle();
    expect(side.sent).toEqual(beforeAnswers);
    await side.answerAll();
    await saved;
    await side.answerAll();
    // Whatever the way, everything goes out once and in the order it was made.
    expect(side.sent).toEqual(['a', 'b', 'save', 'c']);
  });
});
