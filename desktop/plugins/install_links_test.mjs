// The expectations of install_links.json against Node's URL class: for each
// link, what a second start of the app must log, found the way the install
// links are read, with Node's reading of the URL. The process tests hand the
// same links to the built app (links_process_test.cpp).
//
// Usage: node install_links_test.mjs PATH_TO_install_links.json
import { readFileSync } from 'node:fs';

const [, , tablePath] = process.argv;
if (!tablePath) {
  console.error('usage: install_links_test.mjs PATH_TO_install_links.json');
  process.exit(2);
}

// At least one dot, at most 100 bytes, each part non-empty, not starting with
// "-", of a-z, 0-9 and "-" only.
function isValidId(id) {
  if (Buffer.byteLength(id) > 100 || !id.includes('.')) return false;
  return id.split('.').every((part) => /^[a-z0-9][a-z0-9-]*$/.test(part));
}

// The log line the link handler writes for a URL.
function handled(url) {
  const id = new URLSearchParams(url.search).get('id');
  const install =
    url.protocol === 'tobri-galdrum:' &&
    url.hostname === 'plugin' &&
    url.pathname.replace(/\/+$/, '') === '/install' &&
    id !== null &&
    isValidId(id);
  return install ? `install link for plugin ${id}` : `ignored a link: ${url.href}`;
}

// What a second start hands on: only a URL of the app's own scheme.
function expectedLine(link) {
  let url;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  return url.protocol === 'tobri-galdrum:' ? handled(url) : null;
}

const rows = JSON.parse(readFileSync(tablePath, 'utf8'));
let failures = 0;
for (const row of rows) {
  const want = expectedLine(row.link);
  if (want !== row.line) {
    failures += 1;
    console.error(`${JSON.stringify(row.link)}: the table says ${JSON.stringify(row.line)}, Node reads ${JSON.stringify(want)}`);
  }
}
console.log(`${rows.length} links, ${failures} that Node reads otherwise`);
process.exit(failures === 0 ? 0 : 1);
