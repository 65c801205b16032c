import { mount } from 'svelte';
import App from './components/App.svelte';
import { earlyText } from './lib/documents/earlyOpen';
import { loadCodeOf } from './lib/editor/markdownSupport';

const target = document.getElementById('app');
if (!target) throw new Error('挂载节点 #app 缺失');

// The parsers of the code the reopened note starts with come in before the page is mounted: awaited
// after, they would let the page be laid out once without the note and once again with it.
const text = earlyText();
if (text === null) mount(App, { target });
else void loadCodeOf(text).then(() => mount(App, { target }));
