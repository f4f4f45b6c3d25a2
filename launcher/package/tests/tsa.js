// Test fixture: an RFC 3161 time-stamp authority on 127.0.0.1 that answers each query with `openssl ts -reply`.
// Prints its port, then serves until killed. Run by signed-package: node tsa.js WORKDIR
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const dir = process.argv[2];
const config = path.join(dir, 'tsa.cnf');
fs.writeFileSync(path.join(dir, 'serial'), '01\n');
fs.writeFileSync(config, [
  '[ tsa ]', 'default_tsa = here', '[ here ]', `serial = ${path.join(dir, 'serial')}`,
  `signer_cert = ${path.join(dir, 'tsa.pem')}`, `signer_key = ${path.join(dir, 'tsa.key')}`,
  'signer_digest = sha256', 'default_policy = 1.2.3.4.1', 'digests = sha256, sha384, sha512',
  'ess_cert_id_alg = sha256', ''].join('\n'));

http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const query = path.join(dir, 'query.tsq'), reply = path.join(dir, 'reply.tsr');
    fs.writeFileSync(query, Buffer.concat(chunks));
    try {
      execFileSync('openssl', ['ts', '-reply', '-config', config, '-queryfile', query, '-out', reply], { stdio: 'ignore' });
      response.writeHead(200, { 'Content-Type': 'application/timestamp-reply' });
      response.end(fs.readFileSync(reply));
    } catch {
      response.writeHead(500);
      response.end();
    }
  });
}).listen(0, '127.0.0.1', function () { console.log(this.address().port); });
