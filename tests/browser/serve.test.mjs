// The page of `vesk serve` in a real browser: Debian's headless Chromium driven by puppeteer-core
// (which never downloads a browser of its own). Each case starts `vesk serve` on a free loopback
// port and compares what the page shows with what `vesk --json` prints for the same network.
//
//   VESK_BINARY        vesk (required)
//   DEVSIM_BINARY      devsim, for the case over the ENIP driver (skipped without it)
//   ARTIFACTS_DIR      where the screenshots go (default: the working directory)
//   VESK_README_SCREENSHOT  also write the plant's screenshot there (the README's picture)
//   CHROMIUM           the browser (default /usr/bin/chromium)
//   VESK_WINE_RUN, VESK_EXE, VESK_HOST_DIR  for wine-vesk.sh, the Windows build's vesk
//
// Exits 77 (skipped) when node's modules or the browser are not installed.
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, copyFileSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const veskPath = process.env.VESK_BINARY;
const devsimPath = process.env.DEVSIM_BINARY;
const artifacts = process.env.ARTIFACTS_DIR || process.cwd();

function skip(reason) {
    console.log("skipped: " + reason);
    process.exit(77);
}

if (!veskPath || !existsSync(veskPath)) skip("VESK_BINARY does not name vesk");
if (!existsSync(chromiumPath)) skip(chromiumPath + " is not installed (scripts/deps browser)");
let puppeteer;
try {
    puppeteer = (await import("puppeteer-core")).default;
} catch (e) {
    skip("puppeteer-core is not installed in tests/browser/node_modules (scripts/deps browser)");
}

const { test, before, after } = await import("node:test");
const assert = (await import("node:assert/strict")).default;

const kStartWait = 15000;
const kStopWait = 5000;
const kStepWait = 20000;
const kCase = { timeout: 120000 };

// ---- processes ------------------------------------------------------------------------------

// The environment of a user's shell, without anything of this run's that would choose another
// host library or configuration; what wine-vesk.sh needs passes.
function environment(extra = {}) {
    const env = { PATH: "/usr/bin:/bin", LANG: "C.UTF-8", HOME: process.env.HOME || "/tmp" };
    for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "VESK_WINE_RUN", "VESK_EXE", "VESK_HOST_DIR"]) {
        if (process.env[name]) env[name] = process.env[name];
    }
    return { ...env, ...extra };
}

function veskJson(args, env) {
    return JSON.parse(execFileSync(veskPath, ["--json", ...args], { env: environment(env), timeout: 60000, encoding: "utf8" }));
}

function veskText(args, env) {
    return execFileSync(veskPath, args, { env: environment(env), timeout: 60000, encoding: "utf8" });
}

// What vesk printed on standard output, whatever its exit status (1 for a tree not listed whole).
function veskOutput(args, env) {
    const run = spawnSync(veskPath, args, { env: environment(env), timeout: 60000, encoding: "utf8" });
    if (run.status === null) throw new Error("vesk " + args.join(" ") + " did not end: " + run.error);
    return run.stdout;
}

function stopProcess(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        const timer = setTimeout(() => child.kill("SIGKILL"), kStopWait);
        child.once("exit", () => {
            clearTimeout(timer);
            resolve();
        });
        child.kill("SIGTERM");
    });
}

// Starts `vesk serve --listen 127.0.0.1:0` and waits for the URL it prints.
function startServe(env) {
    const child = spawn(veskPath, ["serve", "--listen", "127.0.0.1:0"], { env: environment(env), stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            stopProcess(child);
            reject(new Error("vesk serve printed no URL within " + kStartWait / 1000 + " s: " + output));
        }, kStartWait);
        const listen = (chunk) => {
            output += chunk;
            const found = output.match(/http:\/\/(127\.0\.0\.1|localhost):(\d+)\/?/);
            if (found && found[2] !== "0") {
                clearTimeout(timer);
                resolve({ url: "http://" + found[1] + ":" + found[2] + "/", stop: () => stopProcess(child), output: () => output });
            }
        };
        child.stdout.setEncoding("utf8").on("data", listen);
        child.stderr.setEncoding("utf8").on("data", listen);
        child.once("exit", (code, signal) => {
            clearTimeout(timer);
            reject(new Error("vesk serve exited (" + (code ?? signal) + "): " + output));
        });
    });
}

// devsim serving the built-in plant on free loopback ports; resolves to a host library
// configuration file for it.
async function startDevsim(directory) {
    const ready = join(directory, "ready.json");
    const child = spawn(devsimPath, ["--port", "0", "--ready-file", ready], { env: environment(), stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    child.stderr.setEncoding("utf8").on("data", (chunk) => { errors += chunk; });
    const deadline = Date.now() + kStartWait;
    while (!existsSync(ready)) {
        if (child.exitCode !== null) throw new Error("devsim exited: " + errors);
        if (Date.now() > deadline) {
            await stopProcess(child);
            throw new Error("devsim was not ready within " + kStartWait / 1000 + " s: " + errors);
        }
        await new Promise((r) => setTimeout(r, 20));
    }
    const config = join(directory, "config.json");
    writeFileSync(config, readFileSync(ready));
    return { config, stop: () => stopProcess(child) };
}

// ---- the browser ----------------------------------------------------------------------------

let browser;

before(async () => {
    browser = await puppeteer.launch({
        executablePath: chromiumPath,
        headless: true,
        // Root in a container has no sandbox; nothing here may reach past loopback.
        args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--disable-extensions", "--metrics-recording-only",
            "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--no-pings",
            "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication"],
        protocolTimeout: 60000,
    });
});

after(async () => {
    if (browser) await browser.close();
});

// A page on the server's URL whose every request is checked to be for that server: anything
// else is refused and counted. Page errors and console errors are kept for the checks.
async function openPage(server, { bypassCsp = false } = {}) {
    const page = await browser.newPage();
    page.setDefaultTimeout(kStepWait);
    await page.setViewport({ width: 1440, height: 900 });
    if (bypassCsp) await page.setBypassCSP(true);
    const origin = new URL(server.url).origin;
    const log = { elsewhere: [], errors: [], failedRequests: [] };
    await page.setRequestInterception(true);
    page.on("request", (request) => {
        const url = request.url();
        if (new URL(url).origin === origin) {
            request.continue();
        } else {
            log.elsewhere.push(url);
            request.abort();
        }
    });
    page.on("pageerror", (error) => log.errors.push("page error: " + error.message));
    // Answers with an error status are kept on their own (the console's line for them says
    // less); the browser asks for /favicon.ico by itself, and the server has none.
    page.on("response", (answer) => {
        if (answer.status() >= 400 && !/\/favicon\.ico$/.test(answer.url())) {
            log.failedRequests.push(answer.status() + " " + answer.url());
        }
    });
    page.on("console", (message) => {
        if (message.type() === "error" && !/^Failed to load resource/.test(message.text())) {
            log.errors.push("console: " + message.text());
        }
    });
    const response = await page.goto(server.url, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready='1']");
    return { page, log, response };
}

async function nodeItem(page, path) {
    const handle = await page.waitForFunction(
        (p) => [...document.querySelectorAll("#tree li.node")].find((li) => li.dataset.path === p),
        {}, path);
    return handle.asElement();
}

// Opens the node at `path` in the tree (its toggle, as a user clicks it) and waits for its children.
async function expand(page, path) {
    const item = await nodeItem(page, path);
    const expanded = await item.evaluate((li) => li.getAttribute("aria-expanded"));
    if (expanded !== "true") {
        const toggle = await item.$(".row .toggle");
        await toggle.click();
        await page.waitForFunction((li) => li.getAttribute("aria-expanded") === "true" && !li.classList.contains("loading"), {}, item);
    }
    return item.evaluate((li) => [...li.querySelectorAll(":scope > .children > li.node")].map((c) => c.dataset.path));
}

async function openPanelFromTree(page, path) {
    const item = await nodeItem(page, path);
    const label = await item.$(".row .label");
    await label.click();
    await waitForPanel(page, path);
}

async function waitForPanel(page, path) {
    await page.waitForFunction((p) => {
        const panel = document.getElementById("device");
        return panel.dataset.path === p && panel.dataset.state === "done";
    }, {}, path);
}

async function panel(page) {
    return page.evaluate(() => ({
        title: document.getElementById("device-title").textContent,
        product: document.getElementById("device-product").textContent,
        path: document.getElementById("device-path").textContent,
        cipPath: document.getElementById("device-cippath").textContent,
        route: document.getElementById("device-route").textContent,
        status: document.getElementById("device-status").textContent,
        statusClass: document.getElementById("device-status").className,
        components: document.getElementById("device-components").textContent,
        links: document.getElementById("device-links").textContent,
        error: document.getElementById("device-error").hidden ? "" : document.getElementById("device-error").textContent,
        identity: [...document.querySelectorAll("#identity-rows tr")].map((tr) => ({
            key: tr.dataset.key,
            type: tr.querySelector(".type").textContent,
            value: tr.querySelector("code").textContent,
            meaning: tr.querySelector(".meaning").textContent,
        })),
    }));
}

function assertPanelMatches(shown, identity, components, links, cippath) {
    assert.equal(shown.error, "");
    assert.equal(shown.path, cippath.path);
    assert.equal(shown.cipPath, cippath.cipPath);
    assert.equal(shown.route, cippath.route);
    assert.deepEqual(shown.identity.map((row) => [row.key, row.type, row.value]),
        Object.entries(identity.properties).map(([key, entry]) => [key, entry.type, entry.value === null ? "" : String(entry.value)]));
    for (const row of shown.identity) assert.notEqual(row.meaning, "", "a meaning for " + row.key);
    assert.equal(shown.product, identity.properties.DisplayName.value);
    assert.equal(shown.status, identity.properties.DeviceStatus.value || "-");
    assert.equal(shown.components, String(components.components));
    assert.equal(shown.links, links.twoActiveEthernetLinks ? "yes" : "no");
}

// Runs the inventory of the page's scope and waits for its end; the numbers of rows the table
// held on the way, as the page showed them.
async function runInventory(page, { wholeTree = true } = {}) {
    await page.click("#tab-inventory");
    if (wholeTree) await page.click("#scope-all");
    await page.evaluate(() => {
        window.__rowCounts = [];
        const rows = document.getElementById("inventory-rows");
        new MutationObserver(() => window.__rowCounts.push(rows.childElementCount)).observe(rows, { childList: true });
    });
    await page.click("#inventory-run");
    await page.waitForFunction(() => ["done", "failed"].includes(document.getElementById("inventory").dataset.state)
        && document.getElementById("inventory-run").disabled === false);
    return page.evaluate(() => ({
        state: document.getElementById("inventory").dataset.state,
        error: document.getElementById("inventory-error").textContent,
        counts: window.__rowCounts,
        bar: { value: document.getElementById("inventory-bar").value, max: document.getElementById("inventory-bar").max },
        count: document.getElementById("inventory-count").textContent,
    }));
}

async function inventoryTable(page) {
    return page.evaluate(() => ({
        head: [...document.querySelectorAll("#inventory-head th")].map((th) => th.textContent.replace(/ [▲▼]$/, "")),
        rows: [...document.querySelectorAll("#inventory-rows tr")].map((tr) => [...tr.children].map((td) => td.textContent)),
    }));
}

// RFC 4180 records, as vesk writes them (CR LF, quotes doubled).
function parseCsv(text) {
    const records = [];
    let record = [], field = "", quoted = false;
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (quoted) {
            if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
            else if (c === '"') quoted = false;
            else field += c;
        } else if (c === '"') quoted = true;
        else if (c === ",") { record.push(field); field = ""; }
        else if (c === "\r" && text[i + 1] === "\n") { record.push(field); records.push(record); record = []; field = ""; ++i; }
        else field += c;
    }
    if (field !== "" || record.length > 0) { record.push(field); records.push(record); }
    return records;
}

async function screenshot(page, name) {
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, name);
    await page.screenshot({ path: file });
    return file;
}

// `expected` lists the console errors that a case provokes on purpose (as patterns).
function assertClean(log, expected = []) {
    assert.deepEqual(log.elsewhere, [], "requests past the server");
    assert.deepEqual(log.failedRequests, [], "requests that failed");
    assert.deepEqual(log.errors.filter((e) => !expected.some((pattern) => pattern.test(e))), []);
}

const workstation = () => veskJson(["browse"]).nodes[0].name;

// ---- the cases ------------------------------------------------------------------------------

test("the plant: the tree down to the drive behind the second bridge, and its panel as vesk identity", kCase, async () => {
    const server = await startServe();
    try {
        const { page, log, response } = await openPage(server);
        const csp = response.headers()["content-security-policy"] || "";
        assert.match(csp, /script-src 'self'/);
        assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);

        const ws = workstation();
        const drive = ws + "!SIM-1\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20";
        const steps = [ws + "!SIM-1", ws + "!SIM-1\\10.10.0.5", ws + "!SIM-1\\10.10.0.5\\Backplane",
            ws + "!SIM-1\\10.10.0.5\\Backplane\\4", ws + "!SIM-1\\10.10.0.5\\Backplane\\4\\A"];
        for (const path of steps) {
            const shown = await expand(page, path);
            const listed = veskJson(["browse", path]).nodes.map((n) => n.properties.Path.value);
            assert.deepEqual(shown, listed, "the children of " + path);
        }
        const label = await page.evaluate((p) => {
            const li = [...document.querySelectorAll("#tree li.node")].find((n) => n.dataset.path === p);
            return li.querySelector(".row .label").textContent;
        }, drive);
        assert.match(label, /192\.168\.1\.20/);
        assert.match(label, /Filler Drive/);

        await openPanelFromTree(page, drive);
        assertPanelMatches(await panel(page), veskJson(["identity", drive]), veskJson(["components", drive]),
            veskJson(["links", drive]), veskJson(["cippath", drive]));
        assert.equal((await panel(page)).title, "Filler Drive", "the node's display name");
        assert.ok(await page.evaluate((li) => li.classList.contains("selected"), await nodeItem(page, drive)));
        const shot = await screenshot(page, "serve-plant.png");
        if (process.env.VESK_README_SCREENSHOT) copyFileSync(shot, process.env.VESK_README_SCREENSHOT);

        // Copy: to the clipboard where the browser allows it, else the text is selected for
        // the user's Ctrl+C (as on a plain http address of a plant network).
        await browser.defaultBrowserContext().overridePermissions(new URL(server.url).origin,
            ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
        await page.bringToFront();
        await page.click("button[data-copy='device-cippath']");
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), veskJson(["cippath", drive]).cipPath);
        await page.evaluate(() => Object.defineProperty(navigator, "clipboard", { value: undefined }));
        await page.click("button[data-copy='device-path']");
        assert.equal(await page.evaluate(() => getSelection().toString()), drive);
        assert.match(await page.$eval("#notice", (n) => n.textContent), /Ctrl\+C/);

        // A re-scan of a node lists the same children.
        const bridge = ws + "!SIM-1\\10.10.0.5\\Backplane\\4\\A";
        const item = await nodeItem(page, bridge);
        await (await item.$(".row .refresh")).evaluate((b) => b.click());
        await page.waitForFunction((li) => !li.classList.contains("loading") && li.dataset.loaded === "1", {}, item);
        assert.equal((await expand(page, bridge)).length, 3);

        assertClean(log);

        // An unknown device's panel: the error with its result name and meaning.
        await page.evaluate(() => { location.hash = "#device=" + encodeURIComponent("SIM-1\\10.10.0.99"); });
        await waitForPanel(page, "SIM-1\\10.10.0.99");
        const missing = await panel(page);
        assert.match(missing.error, /identity: .* result 34 \S+: \S/);
        assert.deepEqual(log.failedRequests.map((r) => r.split(" ")[0]), ["404", "404", "404", "404"]);
    } finally {
        await server.stop();
    }
});

test("the plant's inventory: streamed rows, the table as vesk inventory, sorting, filtering, downloads", kCase, async () => {
    const server = await startServe();
    try {
        const { page, log } = await openPage(server);
        const report = veskJson(["inventory"]);
        const csv = veskText(["inventory", "--csv"]);
        const records = parseCsv(csv);
        const total = report.devices.length;

        const run = await runInventory(page);
        assert.equal(run.state, "done", run.error);
        assert.equal(run.bar.value, total);
        assert.equal(run.bar.max, total);
        assert.equal(run.count, total + " devices read");
        assert.ok(run.counts.some((n) => n > 0 && n < total), "rows appear as they are read: " + run.counts.join(","));

        const table = await inventoryTable(page);
        assert.deepEqual(table.head, records[0]);
        assert.deepEqual(table.rows, records.slice(1));
        assert.deepEqual(table.rows.map((row) => row[0]), report.devices.map((d) => d.path));
        assert.deepEqual(table.rows.map((row) => row[1]), report.devices.map((d) => d.displayName));
        assert.deepEqual(table.rows.map((row) => row[2]), report.devices.map((d) => d.identity.DisplayName.value));
        await screenshot(page, "serve-inventory.png");

        // Sorting by a number column, both ways; by a text column.
        const column = (rows, i) => rows.map((row) => row[i]);
        await page.click("#inventory-head th[data-column='vendor'] button");
        const vendors = column((await inventoryTable(page)).rows, 3).map(Number);
        assert.deepEqual(vendors, [...vendors].sort((a, b) => a - b));
        await page.click("#inventory-head th[data-column='vendor'] button");
        const down = column((await inventoryTable(page)).rows, 3).map(Number);
        assert.deepEqual(down, [...vendors].sort((a, b) => b - a));
        await page.click("#inventory-head th[data-column='name'] button");
        const names = column((await inventoryTable(page)).rows, 1);
        assert.deepEqual(names, [...names].sort());

        // Filtering on any column, in any case.
        await page.type("#inventory-filters input[data-column='status']", "FAULT");
        const faulted = (await inventoryTable(page)).rows;
        assert.deepEqual(faulted.map((r) => r[0]).sort(),
            records.slice(1).filter((r) => /fault/i.test(r[10])).map((r) => r[0]).sort());
        assert.ok(faulted.length > 0);
        await page.type("#inventory-filters input[data-column='product']", "vf-5");
        assert.ok((await inventoryTable(page)).rows.every((r) => /fault/i.test(r[10]) && /VF-5/.test(r[2])));

        // The downloads are vesk's own JSON and CSV.
        const links = await page.evaluate(() => [document.getElementById("download-json").getAttribute("href"),
            document.getElementById("download-csv").getAttribute("href")]);
        const downloaded = await page.evaluate(async (urls) =>
            Promise.all(urls.map(async (u) => (await fetch(u)).text())), links);
        assert.deepEqual(JSON.parse(downloaded[0]), report);
        assert.equal(downloaded[1], csv);
        assertClean(log);
    } finally {
        await server.stop();
    }
});

test("the plant's topology: a cleaned SVG, coloured by status, whose devices open their panel", kCase, async () => {
    const server = await startServe();
    try {
        const { page, log } = await openPage(server);
        const about = await page.evaluate(async () => (await fetch("/api/about")).json());
        await page.click("#tab-topology");
        await page.waitForFunction(() => ["done", "failed", "absent"].includes(document.getElementById("topology").dataset.state));
        const state = await page.$eval("#topology", (box) => box.dataset.state);
        if (!about.topology) {
            assert.equal(state, "absent");
            assert.match(await page.$eval("#topology", (box) => box.textContent), /not in this build/);
            assertClean(log);
            return;
        }
        assert.equal(state, "done", await page.$eval("#topology-error", (box) => box.textContent));
        const drawn = await page.evaluate(() => ({
            svg: document.querySelectorAll("#topology svg").length,
            unsafe: document.querySelectorAll("#topology script, #topology foreignObject").length,
            links: [...document.querySelectorAll("#topology a")].map((a) => a.getAttribute("href") || a.getAttribute("xlink:href")),
            faults: document.querySelectorAll("#topology .status-fault").length,
        }));
        assert.equal(drawn.svg, 1);
        assert.equal(drawn.unsafe, 0);
        assert.ok(drawn.links.length >= veskJson(["inventory"]).devices.length, "a link for each device");
        assert.ok(drawn.links.every((href) => href.startsWith("#device=")));
        assert.ok(drawn.faults > 0, "the faulted drive is drawn so");

        const mixer = workstation() + "!SIM-1\\10.10.0.31";
        const link = await page.evaluateHandle((p) => [...document.querySelectorAll("#topology a")]
            .find((a) => decodeURIComponent((a.getAttribute("href") || a.getAttribute("xlink:href")).slice(8)) === p), mixer);
        assert.ok(link.asElement(), "a link to " + mixer);
        await screenshot(page, "serve-topology.png");
        await link.asElement().click();
        await waitForPanel(page, mixer);
        const shown = await panel(page);
        assert.equal(shown.status, "Major Recoverable Fault");
        assert.equal(shown.statusClass, "status-fault");
        assertClean(log);
    } finally {
        await server.stop();
    }
});

// Devices that answer short, a name that is no text, links refused, and a backplane that could
// not be listed: the table says what `vesk inventory` says, the panel names the result.
test("failed readings: the table as vesk inventory, the panel's error, the part not listed", kCase, async () => {
    const networks = join(here, "..", "cli", "networks");
    for (const name of ["short", "broken"]) {
        const config = { DTL_TORVE_CONFIG: join(networks, name + ".config.json") };
        const server = await startServe(config);
        try {
            const { page, log } = await openPage(server);
            const run = await runInventory(page);
            assert.equal(run.state, "done", run.error);
            const records = parseCsv(veskOutput(["inventory", "--csv"], config));
            assert.deepEqual((await inventoryTable(page)).rows, records.slice(1), name);
            const notes = await page.$$eval("#inventory-notes li", (items) => items.map((li) => li.textContent));
            const report = JSON.parse(veskOutput(["--json", "inventory"], config));
            assert.equal(notes.length, report.incomplete.length + report.unanswered.length, name);
            for (const part of report.incomplete) assert.ok(notes.some((n) => n.includes(part.path)), part.path);

            const failed = report.devices.find((d) => d.result !== 0);
            if (failed) {
                await page.click("#tab-inventory");
                await page.evaluate((p) => [...document.querySelectorAll("#inventory-rows tr")]
                    .find((tr) => tr.dataset.path === p).querySelector("td.path").click(), failed.path);
                await waitForPanel(page, failed.path);
                const shown = await panel(page);
                assert.match(shown.error, new RegExp("identity: .*result " + failed.result + " \\S+: \\S"));
                assert.equal(shown.status, "not read");
                assert.ok(log.failedRequests.some((r) => /^502 .*\/api\/identity\?/.test(r)), log.failedRequests.join("; "));
                log.failedRequests.length = 0;
            }
            assertClean(log);
        } finally {
            await server.stop();
        }
    }
});

// More devices than the table shows: sorting and filtering still work on all of them.
test("a large inventory: the table shows the first rows of all that pass, sorted over all", kCase, async () => {
    const directory = mkdtempSync(join(tmpdir(), "vesk-browser-"));
    const count = 1200;
    const devices = Array.from({ length: count }, (_, i) => ({
        address: "10.50." + Math.floor(i / 200) + "." + (i % 200 + 1),
        name: "Device " + String(i).padStart(4, "0"),
        identity: [{ vendorId: 1, deviceType: 2, productCode: 3, revision: [1, 0], serialNumber: i + 1, productName: "Unit" }],
    }));
    writeFileSync(join(directory, "many.json"), JSON.stringify({ name: "many", devices }));
    writeFileSync(join(directory, "many.config.json"), JSON.stringify({ drivers: [{ name: "SIM-1", type: "SIM", network: "many.json" }] }));
    const config = { DTL_TORVE_CONFIG: join(directory, "many.config.json") };
    const server = await startServe(config);
    try {
        const { page, log } = await openPage(server);
        const run = await runInventory(page);
        assert.equal(run.state, "done", run.error);
        assert.equal(run.count, count + " devices read");
        const shown = async () => page.evaluate(() => ({
            names: [...document.querySelectorAll("#inventory-rows tr")].map((tr) => tr.children[1].textContent),
            note: document.getElementById("inventory-shown").hidden ? "" : document.getElementById("inventory-shown").textContent,
        }));
        let table = await shown();
        const limit = table.names.length;
        assert.ok(limit > 0 && limit < count, "fewer rows shown than read: " + limit);
        assert.match(table.note, new RegExp("first " + limit + " of " + count + " rows"));
        assert.equal(table.names[0], "Device 0000");

        await page.click("#inventory-head th[data-column='name'] button");
        await page.click("#inventory-head th[data-column='name'] button");
        table = await shown();
        assert.equal(table.names[0], "Device " + String(count - 1).padStart(4, "0"), "sorted over all the rows");
        assert.equal(table.names.length, limit);

        await page.type("#inventory-filters input[data-column='name']", "device 11");
        table = await shown();
        assert.equal(table.names.length, 100);
        assert.equal(table.note, "");
        assertClean(log);
    } finally {
        await server.stop();
        rmSync(directory, { recursive: true, force: true });
    }
});

// Parsing the hostile drawing makes the browser report the policy's refusals of its handlers and
// styles; without the policy nothing of it may run either.
for (const bypassCsp of [false, true]) {
test("the page's SVG cleaning drops script, handlers, foreign content and links elsewhere" + (bypassCsp ? " (even without the CSP)" : ""), kCase, async () => {
    const server = await startServe();
    try {
        const { page, log } = await openPage(server, { bypassCsp });
        const cleaned = await page.evaluate(() => {
            const hostile = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="window.__injected='root'">
                <script>window.__injected='script'</script>
                <g class="node status-ok" onclick="window.__injected='click'">
                  <a xlink:href="#device=SIM-1%5C10.10.0.5" xlink:title="ok"><text>kept</text></a>
                  <a href="javascript:window.__injected='href'"><text>bad link</text></a>
                  <a xlink:href="http://192.0.2.1/"><text>elsewhere</text></a>
                  <a><set attributeName="href" to="javascript:window.__injected='set'"/><text>set</text></a>
                  <foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="window.__injected='img'"/></div></foreignObject>
                  <image href="data:image/svg+xml,x"/><use href="#x"/><style>text{fill:red}</style>
                  <text style="fill:red" onmouseover="x()">text</text>
                </g></svg>`;
            const svg = sanitisedSvg(hostile);
            const box = document.getElementById("topology");
            box.replaceChildren(svg);
            const all = [...svg.querySelectorAll("*"), svg];
            return {
                elements: [...new Set(all.map((e) => e.localName))].sort(),
                handlers: all.flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^on|^style$/i.test(n)),
                hrefs: all.flatMap((e) => [...e.attributes].filter((a) => a.localName === "href").map((a) => a.value)),
                text: svg.textContent.replace(/\s+/g, " ").trim(),
            };
        });
        assert.deepEqual(cleaned.elements, ["a", "g", "svg", "text"]);
        assert.deepEqual(cleaned.handlers, []);
        assert.deepEqual(cleaned.hrefs, ["#device=SIM-1%5C10.10.0.5"]);
        assert.equal(cleaned.text, "kept bad link elsewhere set text");
        await new Promise((r) => setTimeout(r, 200));  // an image's error event would have fired
        assert.equal(await page.evaluate(() => window.__injected), undefined);
        assertClean(log, [/Content Security Policy/]);
    } finally {
        await server.stop();
    }
});
}

for (const bypassCsp of [false, true]) {
    // With the policy bypassed, markup that the page inserted as such would run: the page's
    // own handling is what keeps it text.
    test("names that are markup are shown as text" + (bypassCsp ? " (even without the CSP)" : ""), kCase, async () => {
        const config = { DTL_TORVE_CONFIG: join(here, "networks", "markup.config.json") };
        const server = await startServe(config);
        try {
            const { page, log } = await openPage(server, { bypassCsp });
            const ws = veskJson(["browse"], config).nodes[0].name;
            const devices = veskJson(["inventory"], config).devices;
            const first = devices[0];
            const children = await expand(page, ws + "!SIM-1");
            assert.deepEqual(children, devices.map((d) => d.path));
            await expand(page, first.path);
            const shownName = await page.evaluate((p) => [...document.querySelectorAll("#tree li.node")]
                .find((n) => n.dataset.path === p).querySelector(".display").textContent, first.path);
            assert.equal(shownName, first.displayName);
            await openPanelFromTree(page, first.path);
            const shown = await panel(page);
            assert.equal(shown.title, first.displayName);
            assert.equal(shown.product, first.identity.DisplayName.value);
            assert.equal(shown.identity.find((r) => r.key === "DisplayName").value, first.identity.DisplayName.value);

            await runInventory(page);
            const table = await inventoryTable(page);
            assert.deepEqual(table.rows.map((r) => r.slice(0, 3)),
                devices.map((d) => [d.path, d.displayName, d.identity.DisplayName.value]));

            await page.click("#tab-topology");
            await page.waitForFunction(() => ["done", "failed", "absent"].includes(document.getElementById("topology").dataset.state));
            await page.click("#tab-device");
            await new Promise((r) => setTimeout(r, 200));  // an image's error event would have fired
            const injected = await page.evaluate(() => ({
                flag: window.__injected === undefined ? "none" : String(window.__injected),
                elements: document.querySelectorAll("img, iframe, object, embed, b, foreignObject, [onerror], [onload], [onclick]").length,
                scripts: [...document.scripts].map((s) => s.getAttribute("src")),
                javascript: document.querySelectorAll("a[href^='javascript:'], a[*|href^='javascript:']").length,
            }));
            assert.deepEqual(injected, { flag: "none", elements: 0, scripts: ["/app.js"], javascript: 0 });
            assertClean(log);
        } finally {
            await server.stop();
        }
    });
}

test("over the ENIP driver against devsim: the tree, a device's panel and the inventory", { ...kCase, skip: devsimPath ? false : "DEVSIM_BINARY is not set" }, async () => {
    const directory = mkdtempSync(join(tmpdir(), "vesk-browser-"));
    let devsim;
    let server;
    try {
        devsim = await startDevsim(directory);
        const config = { DTL_TORVE_CONFIG: devsim.config };
        server = await startServe(config);
        const { page, log } = await openPage(server);
        const ws = veskJson(["browse"], config).nodes[0].name;
        const driver = ws + "!ENIP-1";
        const shown = await expand(page, driver);
        assert.deepEqual(shown, veskJson(["browse", driver], config).nodes.map((n) => n.properties.Path.value));
        assert.ok(shown.includes(driver + "\\127.10.0.5"));

        const drive = driver + "\\127.10.0.10";
        await openPanelFromTree(page, drive);
        assertPanelMatches(await panel(page), veskJson(["identity", drive], config), veskJson(["components", drive], config),
            veskJson(["links", drive], config), veskJson(["cippath", drive], config));

        const run = await runInventory(page);
        assert.equal(run.state, "done", run.error);
        const records = parseCsv(veskText(["inventory", "--csv"], config));
        assert.deepEqual((await inventoryTable(page)).rows, records.slice(1));
        await screenshot(page, "serve-enip.png");
        assertClean(log);
    } finally {
        if (server) await server.stop();
        if (devsim) await devsim.stop();
        rmSync(directory, { recursive: true, force: true });
    }
});
