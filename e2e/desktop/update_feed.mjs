// The update feed of the end-to-end update test: release packages made by the real packaging script
// and signed with the test key (update-feed/test-key.pem, whose public half test builds trust), served
// over https with a certificate made for this run. The feed can be told to serve a package with a
// changed byte, or a manifest signed by another key.
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const REPO = join(HERE, '..', '..');
export const TEST_KEY = join(HERE, 'update-feed', 'test-key.pem');
export const TEST_KEY_ID = '4b56544553540001';

// The packaging script on the built programs in `bin`.
export function packageRelease({ bin, version, out, signed = false, url, versionForTests = false }) {
  const args = [join(REPO, 'scripts', 'package-release.sh'), '--bin', bin, '--version', version, '--out', out];
  if (signed) args.push('--key', TEST_KEY, '--key-id', TEST_KEY_ID, '--url', url);
  if (versionForTests) args.push('--version-for-tests');
  execFileSync('bash', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return join(out, `korvel-${version}-linux-${process.arch === 'x64' ? 'x86_64' : process.arch === 'arm64' ? 'aarch64' : process.arch}.tar.gz`);
}

// A minisign signature (Base64 of the signature file, as the manifest holds it) by a key nobody trusts.
function strangersSignature(bytes) {
  const { privateKey } = generateKeyPairSync('ed25519');
  const keyId = Buffer.from('0123456789abcdef', 'hex');
  const sig = sign(null, createHash('blake2b512').update(bytes).digest(), privateKey);
  const comment = 'timestamp:1\tfile:stranger';
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), keyId, sig]).toString('base64')}\n` +
    `trusted comment: ${comment}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

// Starts the feed on a free loopback port. `publish(dir)` then serves the latest.json and package
// that the packaging script wrote into dir; `mode` is 'good', 'tampered' or 'stranger'.
export async function startFeed(workDir) {
  mkdirSync(workDir, { recursive: true });
  const cert = join(workDir, 'feed-cert.pem');
  const key = join(workDir, 'feed-key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
  { stdio: 'ignore' });

  const feed = { mode: 'good', manifest: null, packageName: null, packageBytes: null, requests: [] };
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    feed.requests.push(req.url);
    if (req.url === '/korveldesktop/latest.json' && feed.manifest) {
      const manifest = structuredClone(feed.manifest);
      if (feed.mode === 'stranger') {
        for (const entry of Object.values(manifest.platforms)) entry.signature = strangersSignature(feed.packageBytes);
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(manifest));
      return;
    }
    if (req.url === `/packages/${feed.packageName}`) {
      const bytes = Buffer.from(feed.packageBytes);
      if (feed.mode === 'tampered') bytes[bytes.length >> 1] ^= 0x01;
      res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': bytes.length });
      res.end(bytes);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  return Object.assign(feed, {
    ca: cert,
    endpoint: `${origin}/korveldesktop/latest.json`,
    packageUrl: (name) => `${origin}/packages/${name}`,
    publish(packagePath) {
      feed.packageName = packagePath.split('/').pop();
      feed.packageBytes = readFileSync(packagePath);
      feed.manifest = JSON.parse(readFileSync(join(dirname(packagePath), 'latest.json'), 'utf8'));
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  });
}
