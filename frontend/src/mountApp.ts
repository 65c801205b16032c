import { mount } from 'svelte';
import App from './components/App.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('挂载节点 #app 缺失');

export default mount(App, { target });
