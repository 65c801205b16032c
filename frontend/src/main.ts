import './app.css';
import './settings.css';
import './format.css';
import { openEarly } from './lib/documents/earlyOpen';
import { holdEarlyKeys } from './lib/earlyKeys';

// The document is asked for first; the page's code, most of the script, loads while it is read.
holdEarlyKeys();
openEarly();
void import('./mountApp');
