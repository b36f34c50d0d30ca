// A logging relay for the whole-program tests: listens on 127.0.0.1:<listen port>, forwards every
// connection to 127.0.0.1:<target port> (its Host line naming the target, which the host checks
// as a proxy would), and appends one line per exchange to the log file:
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
  let headSent = false;
  let pending = Buffer.alloc(0);
  client.on('data', (chunk) => {
    if (request.length < 65536) request = Buffer.concat([request, chunk]);
    if (headSent) return void upstream.write(chunk);
    pending = Buffer.concat([pending, chunk]);
    const end = pending.indexOf('\r\n\r\n');
    if (end < 0) return;
    const lines = pending.subarray(0, end).toString('latin1').split('\r\n');
    const rewritten = lines.map((line) => (/^host:/i.test(line) ? `Host: 127.0.0.1:${targetPort}` : line)).join('\r\n');
    upstream.write(Buffer.concat([Buffer.from(rewritten, 'latin1'), pending.subarray(end)]));
    headSent = true;
    pending = Buffer.alloc(0);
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
