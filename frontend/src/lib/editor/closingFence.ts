// A closing fence typed on a line that kept the indentation of the code above it: indented by four
// columns or more, it would be more code, and the rest of the note would land in the block. Typing
// it puts it at the opening fence's indentation, so it closes the block.
import { indentService, syntaxTree } from '@codemirror/language';
import { EditorState, type Extension } from '@codemirror/state';

const FENCE_RUN = /^\s*(`{3,}|~{3,})\s*$/;
const OPENING = /^\s*(`{3,}|~{3,})/;

export const closingFenceIndent: Extension = [
  // Re-indent a line once what is typed on it is a run of fence characters.
  EditorState.languageData.of(() => [{ indentOnInput: /^\s*(`{3,}|~{3,})$/ }]),
  indentService.of((cx, pos) => {
    const run = FENCE_RUN.exec(cx.lineAt(pos).text)?.[1];
    if (!run) return undefined;
    const start = syntaxTree(cx.state).resolve(pos, 1);
    for (let node: typeof start | null = start; node; node = node.parent) {
      if (node.name !== 'FencedCode') continue;
      const opening = cx.state.doc.lineAt(node.from);
      const open = OPENING.exec(opening.text)?.[1];
      // The opening fence itself, or a run that cannot close this block.
      if (opening.from === cx.lineAt(pos).from || !open || run[0] !== open[0] || run.length < open.length) return undefined;
      return cx.lineIndent(opening.from);
    }
    return undefined;
  }),
];
