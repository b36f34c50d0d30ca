// A logging relay for the whole-program tests: listens on 127.0.0.1:<listen port>, forwards every
// connection to 127.0.0.1:<target port>, and appends one line per exchange to the log file:
// "<method> <path> origin=<Origin or -> -> <status> allow-origin=<Access-Control-Allow-Origin or ->
// exposes=<Access-Control-Expose-Headers or -> instance=<X-Quillo-Instance or ->".
// Usage: node mcp_relay.mjs <listen port> <target port> <log file>
import { appendFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';

const [listenPort, targetPort, logFile] = process.argv.slice(2);

function head(buffer) {
  const text = buffer.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const [first, ...lines] = text.slice(0, end).split('\r\n');
  const headers = Object.fromEntries(
    lines.map((line) => [line.slice(0, line.indexOf(':')).trim().toLowerCase(), line.slice(line.indexOf(':') + 1).trim()]),
  );
  return { first, headers };
}

createServer((client) => {
  const upstream = connect(Number(targetPort), '127.0.0.1');
  let request = Buffer.alloc(0);
  let response = Buffer.alloc(0);
  let logged = false;
  client.on('data', (chunk) => {
    if (request.length < 65536) request = Buffer.concat([request, chunk]);
    upstream.write(chunk);
  });
  upstream.on('data', (chunk) => {
    if (response.length < 65536) response = Buffer.concat([response, chunk]);
    client.write(chunk);
    const sent = head(request);
    const answered = head(response);
    if (!logged && sent && answered) {
      logged = true;
      const [method, path] = sent.first.split(' ');
      const status = answered.first.split(' ')[1];
      appendFileSync(
        logFile,
        `${method} ${path} origin=${sent.headers.origin ?? '-'} -> ${status} allow-origin=${answered.headers['access-control-allow-origin'] ?? '-'}` +
          ` exposes=${answered.headers['access-control-expose-headers'] ?? '-'} instance=${answered.headers['x-quillo-instance'] ?? '-'}\n`,
      );
    }
  });
  client.on('end', () => upstream.end());
  upstream.on('end', () => client.end());
  client.on('error', () => upstream.destroy());
  upstream.on('error', () => client.destroy());
}).listen(Number(listenPort), '127.0.0.1', () => console.log('ready'));
