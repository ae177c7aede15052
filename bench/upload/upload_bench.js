'use strict';
// The upload benchmark: posts one multipart/form-data body (made by
// make_body.js) to a page using NORVA.Upload through `norva serve`, and the
// same body to busboy_server.js (busboy in Node.js), each time to a freshly
// started server, alternating the two. For each request it takes the time
// from the first byte sent to the last byte of the answer, and afterwards
// the server process's peak resident memory (VmHWM in /proc/PID/status).
// Every answer and every saved file is checked (length always, SHA-256 on
// the first round); the report compares medians as ratios.
//
// Usage: node upload_bench.js --norva NORVA_CLI --module PARCEL_SO --body BODY
//                             [--repetitions N] [--work DIR]
// Exits with 1 when it could not measure (a server did not start, an answer
// or a saved file was wrong); a missed target is only reported.

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const MiB = 1024 * 1024;
const MEMORY_TARGET = 2.5; // the Norva server's peak memory, in body sizes
const SETTLE_MS = 3000;

function parseOptions(argv) {
  const options = { repetitions: 5 };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!['norva', 'module', 'body', 'repetitions', 'work'].includes(name) || i + 1 >= argv.length) {
      throw new Error(`unknown or incomplete option ${argv[i]}`);
    }
    options[name] = name === 'repetitions' ? Number(argv[i + 1]) : argv[i + 1];
  }
  for (const needed of ['norva', 'module', 'body'])
    if (!options[needed]) throw new Error(`--${needed} is needed`);
  return options;
}

// A value of /proc/PID/status in bytes (the kB fields).
function procStatusBytes(pid, field) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  if (!match) throw new Error(`no ${field} for process ${pid}`);
  return Number(match[1]) * 1024;
}

// Starts a server that prints "listening on http://HOST:PORT/".
function startServer(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    let stdout = '';
    const fail = (why) => reject(new Error(`${command} ${args.join(' ')}: ${why}\n${stdout}${stderr}`));
    const timer = setTimeout(() => fail('no listening line in 20 s'), 20000);
    child.on('error', (error) => fail(error.message));
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(`exited with ${code}`);
    });
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const listening = /listening on http:\/\/([^:/\s]+):(\d+)\//.exec(stdout);
      if (!listening) return;
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({ child, host: listening[1], port: Number(listening[2]), stderr: () => stderr });
    });
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.on('exit', (code) => resolve(code));
    server.child.kill('SIGTERM');
  });
}

// Streams the body file to the server; resolves with the status, the
// answer and the seconds from the start of sending to the end of the answer.
function post(server, urlPath, bodyPath, description) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const request = http.request(
      {
        host: server.host,
        port: server.port,
        path: urlPath,
        method: 'POST',
        headers: {
          'Content-Type': `multipart/form-data; boundary=${description.boundary}`,
          'Content-Length': description.totalBytes,
        },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => {
          const seconds = Number(process.hrtime.bigint() - started) / 1e9;
          resolve({ status: response.statusCode, text, seconds });
        });
      },
    );
    request.on('error', reject);
    fs.createReadStream(bodyPath, { highWaterMark: MiB }).pipe(request);
  });
}

function sha256Of(file) {
  const hash = crypto.createHash('sha256');
  const descriptor = fs.openSync(file, 'r');
  const chunk = Buffer.alloc(8 * MiB);
  for (let got; (got = fs.readSync(descriptor, chunk, 0, chunk.length, null)) > 0; )
    hash.update(chunk.subarray(0, got));
  fs.closeSync(descriptor);
  return hash.digest('hex');
}

// One request to a fresh server of one side; the measurements, after the
// answer and the saved file were checked.
async function measure(side, description, options, checkContent) {
  const server = await startServer(side.command, side.args, side.env);
  try {
    // Memory a process frees is handed back to the machine's host after a
    // moment, and taking it again costs more than reusing it at once; each
    // request starts after the same pause, so that neither side inherits
    // the other's freshly freed pages.
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const idle = procStatusBytes(server.child.pid, 'VmRSS');
    const answer = await post(server, side.urlPath, options.body, description);
    const peak = procStatusBytes(server.child.pid, 'VmHWM');
    const expected = `1 ${description.file.name} ${description.file.bytes} ${Object.keys(description.fields).length}`;
    if (answer.status !== 200 || answer.text !== expected)
      throw new Error(`${side.name} answered ${answer.status} "${answer.text}", expected "${expected}"`);
    const saved = path.join(side.savedFolder, description.file.name);
    const savedBytes = fs.statSync(saved).size;
    if (savedBytes !== description.file.bytes)
      throw new Error(`${side.name} saved ${savedBytes} bytes, expected ${description.file.bytes}`);
    if (checkContent && sha256Of(saved) !== description.file.sha256)
      throw new Error(`${side.name} saved different bytes than were sent`);
    fs.rmSync(saved);
    return { seconds: answer.seconds, idle, peak };
  } finally {
    const code = await stopServer(server);
    if (code !== 0) console.error(`${side.name} server exited with ${code}: ${server.stderr()}`);
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function sides(options, description, work) {
  const registry = path.join(work, 'registry');
  const env = { ...process.env, NORVA_REGISTRY: registry };
  const registered = spawnSync(options.norva, ['register', options.module], { env, encoding: 'utf8' });
  if (registered.status !== 0) throw new Error(`norva register failed: ${registered.stderr}`);
  const site = path.join(work, 'site');
  fs.cpSync(path.join(__dirname, 'site'), site, { recursive: true });
  fs.mkdirSync(path.join(site, '.uploads'));
  const busboyOut = path.join(work, 'busboy-out');
  fs.mkdirSync(busboyOut);
  return [
    {
      name: 'norva',
      command: options.norva,
      args: ['serve', site, '--port', '0', '--bind', '127.0.0.1', '--max-body', String(description.totalBytes)],
      env,
      urlPath: '/upload.asp',
      savedFolder: path.join(site, '.uploads'),
    },
    {
      name: 'busboy',
      command: process.execPath,
      args: [path.join(__dirname, 'busboy_server.js'), busboyOut],
      env: process.env,
      urlPath: '/upload',
      savedFolder: busboyOut,
    },
  ];
}

function report(description, results, repetitions) {
  const body = description.totalBytes;
  const summary = {};
  for (const [name, runs] of Object.entries(results)) {
    summary[name] = {
      seconds: median(runs.map((run) => run.seconds)),
      fastest: Math.min(...runs.map((run) => run.seconds)),
      peak: median(runs.map((run) => run.peak)),
      peakMax: Math.max(...runs.map((run) => run.peak)),
      idle: median(runs.map((run) => run.idle)),
    };
  }
  const n = summary.norva;
  const b = summary.busboy;
  const mib = (bytes) => (bytes / MiB).toFixed(1);
  const line = (label, norva, busboy, ratio) =>
    console.log(`${label.padEnd(28)}${norva.padStart(12)}${busboy.padStart(12)}${ratio.padStart(14)}`);
  console.log();
  console.log(
    `upload: ${mib(body)} MiB body (${description.file.bytes} bytes of file, ` +
      `${Object.keys(description.fields).length} fields), ${repetitions} requests per side, medians`,
  );
  line('', 'norva', 'busboy', 'norva/busboy');
  line('time of the request (s)', n.seconds.toFixed(3), b.seconds.toFixed(3), (n.seconds / b.seconds).toFixed(2));
  line('fastest request (s)', n.fastest.toFixed(3), b.fastest.toFixed(3), (n.fastest / b.fastest).toFixed(2));
  line('throughput (MiB/s)', (body / MiB / n.seconds).toFixed(0), (body / MiB / b.seconds).toFixed(0), '');
  line('server peak VmHWM (MiB)', mib(n.peak), mib(b.peak), (n.peak / b.peak).toFixed(2));
  line('  highest of the requests', mib(n.peakMax), mib(b.peakMax), '');
  line('server idle VmRSS (MiB)', mib(n.idle), mib(b.idle), '');
  line('peak / body size', (n.peak / body).toFixed(2), (b.peak / body).toFixed(2), '');
  console.log();
  const faster = n.seconds < b.seconds;
  const lean = n.peakMax <= MEMORY_TARGET * body;
  console.log(`target time: faster than busboy (ratio < 1): ${faster ? 'met' : 'MISSED'}`);
  console.log(`target memory: norva peak <= ${MEMORY_TARGET} x body: ${lean ? 'met' : 'MISSED'}`);
}

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const description = JSON.parse(fs.readFileSync(`${options.body}.json`, 'utf8'));
  const work = fs.mkdtempSync(path.join(options.work || path.dirname(options.body), 'norva-upload-bench-'));
  try {
    const [norva, busboy] = sides(options, description, work);
    const results = { norva: [], busboy: [] };
    for (let round = 0; round < options.repetitions; ++round) {
      // Alternate which side goes first, so that neither always meets a
      // machine just busied by the other.
      const order = round % 2 ? [busboy, norva] : [norva, busboy];
      for (const side of order) {
        const run = await measure(side, description, options, round === 0);
        results[side.name].push(run);
        console.log(
          `round ${round + 1} ${side.name.padEnd(6)} ${run.seconds.toFixed(3)} s, ` +
            `peak ${(run.peak / MiB).toFixed(1)} MiB`,
        );
      }
    }
    report(description, results, options.repetitions);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`upload bench: ${error.message}`);
  process.exit(1);
});
