// An in-memory native side with the same ordering as the real one: document commands run
// one after another in arrival order after a short delay; note commands run at once.
import { applyEdits } from '../src/lib/edits';
import type { Bridge } from '../src/lib/bridge';
import type { BlockView, Edit } from '../src/lib/types';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import type { EditorIo } from '../src/lib/editor/slot';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export const CHANGED_ON_DISK = '文件已被其他程序修改，为免覆盖未保存；编辑器中的内容仍保留';

export class FakeNative implements Bridge {
  files = new Map<string, string>();
  sessions = new Map<string, string>();
  /** Each session's file as it last read or wrote it: another program's change shows against it. */
  read = new Map<string, string>();
  calls: Call[] = [];
  listeners = new Map<string, ((p: unknown) => void)[]>();
  /** Commands that fail once with the given text. */
  failNext = new Map<string, string>();
  workspace = '/w';
  private docQueue: Promise<unknown> = Promise.resolve();
  private untitled = 0;

  constructor(files: Record<string, string> = {}) {
    for (const [p, t] of Object.entries(files)) this.files.set(p, t);
  }

  invoke(cmd: string, args: object): Promise<unknown> {
    const a = args as Record<string, unknown>;
    this.calls.push({ cmd, args: a });
    const fail = this.failNext.get(cmd);
    if (fail !== undefined) this.failNext.delete(cmd);
    const body = () => {
      if (fail !== undefined) throw fail;
      return this.run(cmd, a);
    };
    if (cmd.startsWith('doc_')) {
      const result = this.docQueue.then(() => new Promise((r) => setTimeout(r, 5))).then(body);
      this.docQueue = result.catch(() => undefined);
      return result;
    }
    try {
      return Promise.resolve(body());
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, cb: (p: unknown) => void): () => void {
    const list = this.listeners.get(event) ?? [];
    list.push(cb);
    this.listeners.set(event, list);
    return () => list.splice(list.indexOf(cb), 1);
  }

  ready(): void {}

  emit(event: string, payload: unknown): void {
    for (const cb of this.listeners.get(event) ?? []) cb(payload);
  }

  /** The blocks of a text: one for all of it. */
  blocksOf(text: string): BlockView[] {
    return [{ id: 1, start: 0, end: text.length, line: 1, html: `<p>${text}</p>` }];
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  private session(path: string): string {
    const t = this.sessions.get(path);
    if (t === undefined) throw '文档不在打开列表中';
    return t;
  }

  private run(cmd: string, a: Record<string, unknown>): unknown {
    const path = a.path as string;
    switch (cmd) {
      case 'doc_open': {
        if (!this.sessions.has(path)) {
          const t = this.files.get(path);
          if (t === undefined) throw '文件读取失败: No such file or directory (os error 2)';
          this.sessions.set(path, t);
          this.read.set(path, t);
        }
        const text = this.session(path);
        const blocks = this.blocksOf(text);
        const first = (a.first as number | undefined) ?? blocks.length;
        return { path, text, blocks: blocks.slice(0, first), cssDark: '', cssLight: '', more: first < blocks.length };
      }
      case 'doc_blocks':
        return { path, full: true, blocks: this.blocksOf(this.session(path)) };
      case 'doc_edit': {
        const edits = a.edits as Edit[];
        const text = this.session(path);
        for (let i = 1; i < edits.length; i++) if (edits[i - 1].start < edits[i].end) throw '编辑批次必须按 start 降序且互不重叠';
        for (const e of edits) if (e.start > e.end || e.end > text.length) throw `编辑位置越界: ${e.start}..${e.end}，文档 UTF-16 长度 ${text.length}`;
        const next = applyEdits(text, edits);
        this.sessions.set(path, next);
        this.emit('scrivlane://blocks-updated', { path, full: false, blocks: [{ id: 1, start: 0, end: next.length, line: 1, html: null }] });
        return { full: false, dirty: [] };
      }
      case 'doc_save':
        if (!a.overwrite && this.changedOnDisk(path)) throw CHANGED_ON_DISK;
        this.files.set(path, this.session(path));
        this.read.set(path, this.session(path));
        return null;
      case 'doc_check':
        this.session(path);
        return this.changedOnDisk(path);
      case 'doc_save_copy': {
        const base = path.replace(/\.(md|markdown)$/i, '');
        let n = 2;
        while (this.files.has(`${base} ${n}.md`)) n++;
        this.files.set(`${base} ${n}.md`, this.session(path));
        return `${base} ${n}.md`;
      }
      case 'doc_close':
        this.sessions.delete(path);
        this.read.delete(path);
        return null;
      case 'note_create': {
        this.untitled++;
        const p = `${this.workspace}/未命名${this.untitled === 1 ? '' : ' ' + this.untitled}.md`;
        this.files.set(p, '');
        return p;
      }
      case 'note_rename': {
        const to = path.slice(0, path.lastIndexOf('/') + 1) + (a.name as string) + '.md';
        this.renameFile(path, to);
        return to;
      }
      case 'note_move': {
        const dest = a.dest as string;
        const to = `${this.workspace}${dest ? '/' + dest : ''}${path.slice(path.lastIndexOf('/'))}`;
        this.renameFile(path, to);
        return to;
      }
      case 'note_adopt': {
        const to = `${this.workspace}${path.slice(path.lastIndexOf('/'))}`;
        this.files.set(to, this.files.get(path) ?? '');
        return to;
      }
      case 'note_delete':
        if (!this.files.delete(path)) throw 'not found';
        return null;
      case 'folder_move': {
        const dest = a.dest as string;
        const to = `${this.workspace}${dest ? '/' + dest : ''}${path.slice(path.lastIndexOf('/'))}`;
        for (const p of [...this.files.keys()]) if (p.startsWith(path + '/')) this.renameFile(p, to + p.slice(path.length));
        return to;
      }
      case 'folder_delete': {
        const inside = [...this.files.keys()].filter((p) => p.startsWith(path + '/'));
        if (inside.length === 0) throw 'not found';
        inside.forEach((p) => this.files.delete(p));
        return null;
      }
      case 'welcome_seed':
      case 'window_close':
        return null;
      case 'vault_list':
        return [...this.files.keys()].map((p) => ({ path: p, rel: p.slice(this.workspace.length + 1), kind: 'note' }));
      case 'workspace_get':
        return this.workspace;
      default:
        throw `Command ${cmd} not found`;
    }
  }

  /** Another program writes the file. */
  writeOutside(path: string, text: string): void {
    this.files.set(path, text);
  }

  private changedOnDisk(path: string): boolean {
    const file = this.files.get(path);
    return file !== undefined && file !== this.read.get(path);
  }

  private renameFile(from: string, to: string): void {
    const t = this.files.get(from);
    if (t === undefined) throw 'not found';
    this.files.delete(from);
    this.files.set(to, t);
    const s = this.sessions.get(from);
    if (s !== undefined) {
      this.sessions.delete(from);
      this.sessions.set(to, s);
      this.read.set(to, this.read.get(from) ?? t);
      this.read.delete(from);
    }
  }
}

/** Stands in for the editor view: real editor states, without a view. */
export class FakeEditor implements EditorIo {
  private live = EditorState.create();

  state(): EditorState {
    return this.live;
  }
  setState(state: EditorState): void {
    this.live = state;
  }
  fresh(text: string): EditorState {
    return EditorState.create({ doc: text });
  }
  dispatch(spec: TransactionSpec): void {
    this.live = this.live.update(spec).state;
  }

  get text(): string {
    return this.live.doc.toString();
  }
  /** The user changes the text shown. */
  set text(text: string) {
    this.live = this.live.update({ changes: { from: 0, to: this.live.doc.length, insert: text } }).state;
  }
}
