// `brio script|run ... --debug PORT` driven by a Debug Adapter Protocol client
// written elsewhere (@vscode/debugadapter-testsupport's DebugClient).
//
//   BRIO=build/dev/brio node tests/dap/dap.test.js
//
// Exits 77 (skipped) when the client's package is not installed
// (scripts/install-deps.sh runs `npm ci` in tests/dap).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const cp = require('child_process');
const net = require('net');

let DebugClient;
try {
    ({ DebugClient } = require('@vscode/debugadapter-testsupport'));
} catch (e) {
    console.log('skipped: @vscode/debugadapter-testsupport is not installed (npm ci in tests/dap)');
    process.exit(77);
}
const { test } = require('node:test');
const assert = require('node:assert/strict');

const root = path.resolve(__dirname, '../..');
const brio = path.resolve(process.env.BRIO || path.join(root, 'build/dev/brio'));
const fixtures = path.join(__dirname, 'fixtures');
const real = p => fs.realpathSync(p);

// The line of `file` that carries `mark` (a comment in the fixture).
function lineOf(file, mark) {
    const line = fs.readFileSync(file, 'utf8').split('\n').findIndex(l => l.includes(mark)) + 1;
    assert.ok(line > 0, `no line marked ${mark} in ${file}`);
    return line;
}

function freePort() {
    return new Promise((resolve, reject) => {
        const s = net.createServer();
        s.unref();
        s.on('error', reject);
        s.listen(0, '127.0.0.1', () => {
            const { port } = s.address();
            s.close(() => resolve(port));
        });
    });
}

function withTimeout(promise, ms, what) {
    let timer;
    return Promise.race([
        promise,
        new Promise((_, reject) => {
            timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
        }),
    ]).finally(() => clearTimeout(timer));
}

// A brio process with --debug on a free port, and a client connected to it.
async function start(args, options = {}) {
    const port = await freePort();
    const child = cp.spawn(brio, [...args, '--debug', String(port), ...(options.extra || [])], {
        cwd: options.cwd || root,
        stdio: ['ignore', 'pipe', 'pipe'],
        env: { ...process.env, BRIO_AUDIO: 'silent' },
    });
    const run = { child, port, stdout: '', stderr: '' };
    child.stdout.on('data', d => { run.stdout += d; });
    child.stderr.on('data', d => { run.stderr += d; });
    run.exit = new Promise(resolve => child.on('exit', (code, signal) => resolve({ code, signal })));
    await withTimeout(new Promise(resolve => {
        const poll = setInterval(() => {
            if (run.stderr.includes('debugger listening') && (!options.waitFor || run.stdout.includes(options.waitFor))) {
                clearInterval(poll);
                resolve();
            }
        }, 10);
    }), 20000, 'brio to listen\n' + run.stderr);
    const dc = new DebugClient('brio', '', 'brio');
    await dc.start(port);
    run.dc = dc;
    run.output = [];
    dc.on('output', e => run.output.push(e.body));
    return run;
}

// Resolves with the next 'stopped' event (set up before the request that causes it).
const stopped = (run, what) => withTimeout(run.dc.waitForEvent('stopped'), 30000, what);

async function topFrame(run, threadId) {
    const st = await run.dc.stackTraceRequest({ threadId });
    return { frames: st.body.stackFrames, top: st.body.stackFrames[0] };
}

async function locals(run, frameId) {
    const scopes = (await run.dc.scopesRequest({ frameId })).body.scopes;
    const vars = await run.dc.variablesRequest({ variablesReference: scopes[0].variablesReference });
    return Object.fromEntries(vars.body.variables.map(v => [v.name, v]));
}

async function finish(run) {
    const exit = await withTimeout(run.exit, 30000, 'brio to end');
    return exit;
}

function cleanup(run) {
    if (run && run.child.exitCode === null) run.child.kill('SIGKILL');
}

test('breakpoints, frames, values and steps in a script, its module, a coroutine and a routine', async () => {
    const script = path.join(fixtures, 'basic.lua');
    const module = path.join(fixtures, 'shapes.lua');
    const run = await start(['script', script]);
    try {
        const { dc } = run;
        const caps = await dc.initializeRequest();
        assert.equal(caps.body.supportsConfigurationDoneRequest, true);
        assert.deepEqual(caps.body.exceptionBreakpointFilters.map(f => f.filter), ['uncaught', 'caught']);
        await dc.attachRequest({});
        const lines = {
            area: lineOf(script, '-- AREA'), total: lineOf(script, '-- TOTAL'), print: lineOf(script, '-- PRINT'),
            comment: lineOf(script, 'nothing on this line'), coroutine: lineOf(script, '-- COROUTINE'),
            routine: lineOf(script, '-- ROUTINE'), uncaught: lineOf(script, '-- UNCAUGHT'),
            caught: lineOf(script, '-- CAUGHT'),
            describe: lineOf(module, '-- DESCRIBE'),
        };
        const set = await dc.setBreakpointsRequest({
            source: { path: script },
            breakpoints: [
                { line: lines.area }, { line: lines.comment },
                { line: lines.total, condition: 'i == 2' },
                { line: lines.print, logMessage: 'sum is {sum}' },
                { line: lines.coroutine }, { line: lines.routine, hitCondition: '== 2' },
            ],
        });
        assert.deepEqual(set.body.breakpoints.map(b => b.verified), [true, false, true, true, true, true]);
        await dc.setBreakpointsRequest({ source: { path: module }, breakpoints: [{ line: lines.describe }] });
        await dc.setExceptionBreakpointsRequest({ filters: ['uncaught'] });

        // In area, called from total, called from the main chunk.
        let stop = stopped(run, 'area');
        await dc.configurationDoneRequest();
        let ev = await stop;
        assert.equal(ev.body.reason, 'breakpoint');
        assert.equal(ev.body.threadId, 1);
        let { frames, top } = await topFrame(run, 1);
        assert.deepEqual(frames.slice(0, 3).map(f => [f.name, f.line]),
                         [['area', lines.area], ['total', lines.total], ['main chunk', frames[2].line]]);
        assert.equal(top.source.path, script);
        let vars = await locals(run, top.id);
        assert.equal(vars.w.value, '2');
        assert.equal(vars.h.value, '3');
        assert.equal((await dc.evaluateRequest({ expression: 'w * h + 1', frameId: top.id, context: 'watch' })).body.result, '7');
        const items = await dc.evaluateRequest({ expression: 'items', frameId: frames[2].id, context: 'hover' });
        const rows = (await dc.variablesRequest({ variablesReference: items.body.variablesReference })).body.variables;
        assert.deepEqual(rows.map(r => r.name), ['[1]', '[2]', '[3]']);
        const first = (await dc.variablesRequest({ variablesReference: rows[0].variablesReference })).body.variables;
        assert.deepEqual(first.map(v => `${v.name}=${v.value}`), ['h=3', 'w=2']);
        // The breakpoint goes; the conditional one stops at the second row only.
        await dc.setBreakpointsRequest({
            source: { path: script },
            breakpoints: [{ line: lines.total, condition: 'i == 2' }, { line: lines.print, logMessage: 'sum is {sum}' },
                          { line: lines.coroutine }, { line: lines.routine, hitCondition: '== 2' }],
        });
        stop = stopped(run, 'total');
        await dc.continueRequest({ threadId: 1 });
        ev = await stop;
        ({ frames, top } = await topFrame(run, 1));
        assert.equal(top.line, lines.total);
        vars = await locals(run, top.id);
        assert.equal(vars.i.value, '2');
        assert.equal(vars.sum.value, '6');
        const changed = await dc.setVariableRequest({ variablesReference: (await dc.scopesRequest({ frameId: top.id })).body.scopes[0].variablesReference, name: 'sum', value: '100' });
        assert.equal(changed.body.value, '100');
        // Into area, out again, then over the line.
        stop = stopped(run, 'step in');
        await dc.stepInRequest({ threadId: 1 });
        assert.equal((await stop).body.reason, 'step');
        assert.equal((await topFrame(run, 1)).top.name, 'area');
        stop = stopped(run, 'step out');
        await dc.stepOutRequest({ threadId: 1 });
        await stop;
        ({ top } = await topFrame(run, 1));
        assert.equal(top.name, 'total');
        stop = stopped(run, 'next');
        await dc.nextRequest({ threadId: 1 });
        await stop;
        assert.equal((await topFrame(run, 1)).top.name, 'total');

        // The log point says the changed sum; then the coroutine stops.
        stop = stopped(run, 'coroutine');
        await dc.continueRequest({ threadId: 1 });
        ev = await stop;
        assert.ok(run.output.some(o => o.output === 'sum is 121\n'), JSON.stringify(run.output));
        assert.notEqual(ev.body.threadId, 1);
        const threads = (await dc.threadsRequest()).body.threads;
        assert.ok(threads.some(t => t.id === ev.body.threadId && /coroutine/.test(t.name)), JSON.stringify(threads));
        ({ top } = await topFrame(run, ev.body.threadId));
        assert.equal(top.line, lines.coroutine);
        assert.equal((await dc.evaluateRequest({ expression: 'step * 2', frameId: top.id, context: 'hover' })).body.result, '42');
        // What the coroutine's function does not reach is not there (count is no upvalue of it).
        assert.equal((await dc.evaluateRequest({ expression: 'count', frameId: top.id, context: 'watch' })).body.result, 'nil');
        // The resumer waits in coroutine.resume.
        const main = (await topFrame(run, 1)).frames;
        assert.ok(main.some(f => f.name.includes('resume')), JSON.stringify(main.map(f => f.name)));

        // The routine, at its second pass.
        stop = stopped(run, 'routine');
        await dc.continueRequest({ threadId: ev.body.threadId });
        ev = await stop;
        ({ top } = await topFrame(run, ev.body.threadId));
        assert.equal(top.line, lines.routine);
        assert.equal((await dc.evaluateRequest({ expression: 'ticks', frameId: top.id, context: 'watch' })).body.result, '1');
        await dc.setBreakpointsRequest({
            source: { path: script }, breakpoints: [{ line: lines.print, logMessage: 'sum is {sum}' }],
        });

        // The module: numbers as Lua prints them, strings quoted, a bound object's properties.
        stop = stopped(run, 'module');
        await dc.continueRequest({ threadId: ev.body.threadId });
        ev = await stop;
        ({ top } = await topFrame(run, ev.body.threadId));
        assert.equal(top.source.path, module);
        assert.equal(top.line, lines.describe);
        vars = await locals(run, top.id);
        assert.deepEqual(['count', 'ratio', 'big', 'label'].map(n => vars[n].value), ['3', '3.0', '1e+100', '"two\\nlines"']);
        assert.equal(vars.node.type, 'Node');
        const props = (await dc.variablesRequest({ variablesReference: vars.node.variablesReference })).body.variables;
        assert.equal(props.find(p => p.name === 'name').value, '"Probe"');
        await dc.evaluateRequest({ expression: 'count = 7', frameId: top.id, context: 'repl' });
        assert.equal((await locals(run, top.id)).count.value, '7');

        // Now caught errors too: the pcall's error stops where it is raised.
        await dc.setExceptionBreakpointsRequest({ filters: ['uncaught', 'caught'] });
        stop = stopped(run, 'caught error');
        await dc.continueRequest({ threadId: 1 });
        ev = await stop;
        assert.equal(ev.body.reason, 'exception');
        assert.match(ev.body.text, /caught one/);
        assert.equal((await topFrame(run, 1)).top.line, lines.caught);
        assert.equal((await dc.exceptionInfoRequest({ threadId: 1 })).body.breakMode, 'always');
        await dc.setExceptionBreakpointsRequest({ filters: ['uncaught'] });

        // The uncaught error stops where it is raised.
        stop = stopped(run, 'uncaught error');
        await dc.continueRequest({ threadId: 1 });
        ev = await stop;
        assert.equal(ev.body.reason, 'exception');
        assert.match(ev.body.text, /uncaught one/);
        assert.equal((await topFrame(run, 1)).top.line, lines.uncaught);
        const info = await dc.exceptionInfoRequest({ threadId: 1 });
        assert.match(info.body.description, /uncaught one/);
        assert.equal(info.body.breakMode, 'unhandled');
        assert.ok(run.stdout.includes('pcall gave false'), run.stdout);
        assert.ok(run.stdout.includes('Probe 7 3.0'), run.stdout);

        const exited = withTimeout(dc.waitForEvent('exited'), 30000, 'exited');
        const terminated = withTimeout(dc.waitForEvent('terminated'), 30000, 'terminated');
        await dc.continueRequest({ threadId: 1 });
        assert.equal((await exited).body.exitCode, 1);
        await terminated;
        assert.equal((await finish(run)).code, 1);
    } finally {
        cleanup(run);
    }
});

test('a client attaching later pauses a loop; the time limit waits while stopped; Ctrl-C ends a stopped run', async () => {
    const script = path.join(fixtures, 'spin.lua');
    // --debug-nowait: the script runs at once and the client comes when it spins.
    let run = await start(['script', script, '--set', 'lua.CallTimeLimitSeconds=1.5'],
                          { extra: ['--debug-nowait'], waitFor: 'spinning' });
    try {
        const { dc } = run;
        await dc.initializeRequest();
        await dc.attachRequest({});
        await dc.configurationDoneRequest();
        let stop = stopped(run, 'pause');
        await dc.pauseRequest({ threadId: 1 });
        let ev = await stop;
        assert.equal(ev.body.reason, 'pause');
        const { top } = await topFrame(run, 1);
        assert.equal(top.source.path, script);
        assert.ok(top.line >= lineOf(script, 'while not go') && top.line <= lineOf(script, '-- SPIN'), String(top.line));
        // Stopped longer than the call's time limit: the limit does not count it.
        await new Promise(r => setTimeout(r, 2500));
        await dc.evaluateRequest({ expression: 'go = true', frameId: top.id, context: 'repl' });
        await dc.disconnectRequest({});
        assert.equal((await finish(run)).code, 0, run.stderr);
        assert.ok(run.stdout.includes('went on after some laps'), run.stdout);
        assert.ok(!run.stderr.includes('ran longer than'), run.stderr);
    } finally {
        cleanup(run);
    }

    // Stopped at a breakpoint, Ctrl-C still ends the process.
    run = await start(['script', script]);
    try {
        const { dc } = run;
        await dc.initializeRequest();
        await dc.attachRequest({});
        await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [{ line: lineOf(script, '-- SPIN') }] });
        const stop = stopped(run, 'breakpoint');
        await dc.configurationDoneRequest();
        await stop;
        run.child.kill('SIGINT');
        assert.equal((await finish(run)).code, 130, run.stderr);
    } finally {
        cleanup(run);
    }
});

test('the demo game stops in a click handler and at its Main under brio run', async () => {
    const pkg = path.join(root, 'demo/BrioDemo');
    const login = path.join(pkg, 'Lua/Demo/Login.lua');
    const entry = path.join(pkg, 'Lua/Framework/Main.lua');
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'brio-dap-'));
    let run = await start(['script', path.join(pkg, 'Tests/game.lua'), '--package', pkg, '--offline',
                           '--data', path.join(data, 'script')]);
    try {
        const { dc } = run;
        await dc.initializeRequest();
        await dc.attachRequest({});
        const click = lineOf(login, 'Game.Play("Click")');
        // As an editor names it: through a link to the package.
        const linked = path.join(data, 'linked');
        fs.symlinkSync(pkg, linked);
        const set = await dc.setBreakpointsRequest({ source: { path: path.join(linked, 'Lua/Demo/Login.lua') },
                                                     breakpoints: [{ line: click }] });
        assert.equal(set.body.breakpoints[0].verified, true);
        const stop = stopped(run, 'the play button');
        await dc.configurationDoneRequest();
        const ev = await stop;
        const { frames, top } = await topFrame(run, ev.body.threadId);
        assert.equal(top.line, click);
        assert.equal(top.source.path, path.join(linked, 'Lua/Demo/Login.lua'));
        // Called by the button's listener (Login.lua's own closure), called by the shell.
        assert.equal(frames[1].source.path, top.source.path);
        assert.equal(frames[1].line, lineOf(login, 'RegisterClickListener("@BtnPlay"'));
        const name = await dc.evaluateRequest({ expression: 'name', frameId: top.id, context: 'hover' });
        assert.match(name.body.result, /^".*"$/);  // the first press comes without a name
        const w = (await locals(run, top.id)).w;
        assert.equal(w.type, 'Custom.UIWindows');
        await dc.setBreakpointsRequest({ source: { path: login }, breakpoints: [] });
        await dc.continueRequest({ threadId: ev.body.threadId });
        assert.equal((await finish(run)).code, 0, run.stdout + run.stderr);
        assert.ok(run.stdout.includes('checks passed, 0 failed'), run.stdout);
    } finally {
        cleanup(run);
    }

    // brio run waits for the client before the entry script runs.
    run = await start(['run', pkg, '--offline', '--headless', '--no-sleep', '--frames', '30',
                       '--data', path.join(data, 'run')]);
    try {
        const { dc } = run;
        await dc.initializeRequest();
        await dc.attachRequest({});
        const first = lineOf(entry, 'function Main()') + 1;
        await dc.setBreakpointsRequest({ source: { path: entry }, breakpoints: [{ line: first }] });
        const stop = stopped(run, 'Main');
        await dc.configurationDoneRequest();
        const ev = await stop;
        const { top } = await topFrame(run, ev.body.threadId);
        assert.deepEqual([top.name, top.line, top.source.path], ['Main', first, entry]);
        const exited = withTimeout(dc.waitForEvent('exited'), 30000, 'exited');
        await dc.continueRequest({ threadId: 1 });
        assert.equal((await exited).body.exitCode, 0);
        assert.equal((await finish(run)).code, 0, run.stderr);
    } finally {
        cleanup(run);
    }

    // The same from the code archive holding byte code (with its debug information):
    // the frames name the package's loose sources.
    const copy = path.join(data, 'BrioDemo');
    fs.cpSync(pkg, copy, { recursive: true });
    const config = path.join(copy, 'Config/SystemConfig.xml');
    fs.writeFileSync(config, fs.readFileSync(config, 'utf8')
        .replace(/<IsUseAssetBundle>\w+</, '<IsUseAssetBundle>false<')
        .replace(/<IsLuaUseZip>\w+</, '<IsLuaUseZip>true<')
        .replace(/<IsUseLuaBytecode>\w+</, '<IsUseLuaBytecode>true<'));
    for (const args of [['pack', 'filelist', copy], ['pack', 'lua', path.join(copy, 'Lua'), path.join(copy, 'Lua')],
                        ['pack', 'code', path.join(copy, 'Lua'), path.join(copy, 'code.bytes')]]) {
        const r = cp.spawnSync(brio, args, { encoding: 'utf8' });
        assert.equal(r.status, 0, args.join(' ') + '\n' + r.stdout + r.stderr);
    }
    const loose = path.join(copy, 'Lua/Framework/Main.lua');
    run = await start(['run', copy, '--offline', '--headless', '--no-sleep', '--frames', '10',
                       '--data', path.join(data, 'archive')]);
    try {
        const { dc } = run;
        await dc.initializeRequest();
        await dc.attachRequest({});
        const first = lineOf(loose, 'function Main()') + 1;
        await dc.setBreakpointsRequest({ source: { path: loose }, breakpoints: [{ line: first }] });
        const stop = stopped(run, 'Main from the archive');
        await dc.configurationDoneRequest();
        const ev = await stop;
        const { top } = await topFrame(run, ev.body.threadId);
        assert.deepEqual([top.line, top.source.path], [first, loose]);
        await dc.continueRequest({ threadId: 1 });
        assert.equal((await finish(run)).code, 0, run.stderr);
        assert.ok((run.stdout + run.stderr).includes('BrioDemo: Main'), run.stdout + run.stderr);
    } finally {
        cleanup(run);
        fs.rmSync(data, { recursive: true, force: true });
    }
});
