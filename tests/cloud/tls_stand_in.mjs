// A TLS stand-in on 127.0.0.1 for the Windows HTTP client's test: node tls_stand_in.mjs <folder>.
// Makes a test authority and two certificates for "localhost" in <folder> (openssl, RSA): one
// issued by the authority (served on the first port), one self-issued (the second port). Prints
// {"issued":port,"selfIssued":port,"authority":"<folder>/authority.pem"} as its first line, then
// one JSON line per request; answers each with the request it saw as JSON. Ends when its input
// closes.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';

const folder = process.argv[2];
const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const file = (name) => join(folder, name);
const extension = file('localhost.ext');

openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Quillo Test Authority',
  '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
  '-keyout', file('authority.key'), '-out', file('authority.pem'));
openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', file('issued.key'),
  '-out', file('issued.csr'));
writeFileSync(extension, 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n');
openssl('x509', '-req', '-in', file('issued.csr'), '-CA', file('authority.pem'), '-CAkey', file('authority.key'),
  '-CAcreateserial', '-days', '2', '-extfile', extension, '-out', file('issued.pem'));
openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
  '-addext', 'subjectAltName=DNS:localhost', '-keyout', file('self.key'), '-out', file('self.pem'));

function serve(name, key, cert) {
  const options = { key: readFileSync(file(key)), cert: readFileSync(file(cert)) };
  const server = createServer(options, (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const seen = { server: name, method: request.method, url: request.url, headers: request.headers,
        body: Buffer.concat(chunks).toString('utf8') };
      process.stdout.write(JSON.stringify(seen) + '\n');
      response.writeHead(200, { 'Content-Type': 'application/json', ETag: '"tls-1"' });
      response.end(JSON.stringify(seen));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const issued = await serve('issued', 'issued.key', 'issued.pem');
const selfIssued = await serve('selfIssued', 'self.key', 'self.pem');
process.stdout.write(JSON.stringify({ issued: issued.address().port, selfIssued: selfIssued.address().port,
  authority: file('authority.pem') }) + '\n');
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
