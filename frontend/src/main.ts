import './app.css';
import './settings.css';
import './format.css';
import { openEarly } from './lib/documents/earlyOpen';

// The document is asked for first; the page's code, most of the script, loads while it is read.
openEarly();
void import('./mountApp');
