// A Markdown document of a given size that looks like real notes: headings, paragraphs in two
// scripts, lists, code and some math.

/** About `bytes` bytes long; the first paragraph is where the tests type. */
export function documentOf(bytes) {
  const parts = ['# Latency\n\nThe first paragraph, where typing happens.\n'];
  let size = parts[0].length;
  for (let i = 0; size < bytes; i++) {
    const chunk =
      i % 7 === 0
        ? `## Section ${i}\n`
        : i % 7 === 3
          ? '```js\nconst x = ' + i + ';\nconsole.log(x * 2);\n```\n'
          : i % 7 === 5
            ? `- item ${i} with **bold** and \`code\`\n- another item, $x_${i % 10}$\n`
            : `Paragraph ${i}: 这是一段中文文字，用来模拟真实的笔记内容。Some English words follow to make the line long enough to wrap.\n`;
    parts.push(chunk + '\n');
    size += Buffer.byteLength(chunk) + 1;
  }
  return parts.join('');
}
