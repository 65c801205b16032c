import './app.css';
import './settings.css';
import './format.css';
import { openEarly } from './lib/documents/earlyOpen';
import { holdEarlyKeys } from './lib/earlyKeys';
import { putSchemeAtStart } from './lib/startScheme';

// The document is asked for first; the page's code, most of the script, loads while it is read. The
// page shows its scheme from now on.
holdEarlyKeys();
openEarly();
putSchemeAtStart();
void import('./mountApp');
