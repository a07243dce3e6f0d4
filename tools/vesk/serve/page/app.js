// The page of `vesk serve`: the tree, a device's panel, the inventory and the topology picture,
// all read from the server's read-only API. Every text here came from devices on the network and
// is untrusted: it reaches the document only as text nodes (textContent), never as markup, and
// the topology SVG is parsed and cleaned before any of it is inserted.
"use strict";

const kRequestTimeoutMs = 60000;

// ---- small helpers ------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

function element(tag, options = {}, children = []) {
    const node = document.createElement(tag);
    if (options.className) node.className = options.className;
    if (options.text !== undefined) node.textContent = String(options.text);
    if (options.title !== undefined) node.title = String(options.title);
    for (const child of children) node.append(child);
    return node;
}

function notice(text) {
    $("notice").textContent = text;
}

class ApiError extends Error {
    constructor(status, body) {
        const error = (body && body.error) || {};
        super(error.message || "HTTP " + status);
        this.status = status;
        this.result = error.result;
        this.resultName = error.name;
        this.meaning = error.meaning;
    }
}

// "result 34 DTL_E_NO_PATH: unknown path ..." with the message, for an error box.
function errorText(error) {
    if (!(error instanceof ApiError)) return String(error && error.message ? error.message : error);
    let text = error.message;
    if (error.result !== undefined) {
        text += " — result " + error.result;
        if (error.resultName) text += " " + error.resultName;
        if (error.meaning) text += ": " + error.meaning;
    }
    return text;
}

function showError(box, error) {
    box.textContent = errorText(error);
    box.hidden = false;
}

function query(params) {
    const search = new URLSearchParams();
    for (const [key, value] of Object.entries(params)) {
        if (value !== undefined && value !== null) search.set(key, value);
    }
    const text = search.toString();
    return text ? "?" + text : "";
}

async function fetchWithin(url, accept) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), kRequestTimeoutMs);
    try {
        return await fetch(url, { headers: { Accept: accept }, signal: controller.signal });
    } catch (e) {
        if (e.name === "AbortError") throw new Error("no answer from the server within " + kRequestTimeoutMs / 1000 + " s");
        throw new Error("the server could not be reached: " + e.message);
    } finally {
        clearTimeout(timer);
    }
}

async function api(endpoint, params = {}) {
    const response = await fetchWithin("/api/" + endpoint + query(params), "application/json");
    let body = null;
    try {
        body = await response.json();
    } catch (e) {
        if (response.ok) throw new Error("the server's answer to " + endpoint + " is not JSON");
    }
    if (!response.ok) throw new ApiError(response.status, body);
    return body;
}

function prop(properties, key) {
    const entry = properties && properties[key];
    return entry ? entry.value : undefined;
}

// ---- copying --------------------------------------------------------------------------------

// The clipboard API exists only in a secure context (http on a plant address is not one): there
// the text is selected instead, for the user's own Ctrl+C.
async function copyText(node) {
    const text = node.textContent;
    if (navigator.clipboard && window.isSecureContext) {
        try {
            await navigator.clipboard.writeText(text);
            notice("Copied.");
            return;
        } catch (e) {
            // fall through to selecting it
        }
    }
    const selection = window.getSelection();
    selection.removeAllRanges();
    const range = document.createRange();
    range.selectNodeContents(node);
    selection.addRange(range);
    notice("Selected: press Ctrl+C to copy.");
}

function copyButton(target) {
    const button = element("button", { className: "copy", text: "Copy" });
    button.type = "button";
    button.addEventListener("click", () => copyText(target));
    return button;
}

// ---- the tree -------------------------------------------------------------------------------

const kIcons = new Set(["workstation", "driver", "backplane", "ethernet", "adapter", "bridge",
    "controller", "drive", "gateway", "io", "sensor"]);

function iconOf(node) {
    const icon = String(prop(node.properties, "Icon") || "");
    if (kIcons.has(icon)) return icon;
    return node.kind === "device" ? "device" : String(node.kind || "node").replace(/[^a-z]/g, "");
}

function treeItem(node) {
    const path = String(prop(node.properties, "Path") || "");
    const hasChildren = prop(node.properties, "HasChildren") !== false && node.kind !== "unanswered";
    const item = element("li", { className: "node kind-" + String(node.kind).replace(/[^a-z]/g, "") });
    item.setAttribute("role", "treeitem");
    item.dataset.path = path;
    item.dataset.kind = String(node.kind);

    const toggle = element("button", { className: "toggle", text: hasChildren ? "▸" : "·" });
    toggle.type = "button";
    toggle.disabled = !hasChildren;
    toggle.title = hasChildren ? "Open" : "No children";
    const icon = element("span", { className: "icon icon-" + iconOf(node) });
    icon.setAttribute("aria-hidden", "true");
    const label = element("button", { className: "label" });
    label.type = "button";
    label.append(element("span", { className: "name", text: node.name }));
    const display = prop(node.properties, "Display");
    if (display !== undefined && display !== "" && display !== node.name) {
        label.append(element("span", { className: "display", text: display }));
    }
    const address = prop(node.properties, "Address");
    if (address && address !== node.name) label.append(element("span", { className: "address", text: address }));
    label.append(element("span", { className: "kind", text: node.kind }));
    label.title = path;
    const refresh = element("button", { className: "refresh", text: "⟳", title: "Browse again" });
    refresh.type = "button";
    refresh.hidden = !hasChildren;

    const row = element("div", { className: "row" }, [toggle, icon, label, refresh]);
    const children = element("ul", { className: "children" });
    children.setAttribute("role", "group");
    children.hidden = true;
    item.append(row, children);
    if (hasChildren) item.setAttribute("aria-expanded", "false");

    toggle.addEventListener("click", () => toggleNode(item));
    refresh.addEventListener("click", () => openNode(item, true));
    label.addEventListener("click", () => {
        selectNode(item);
        if (node.kind === "device") openDevice(path, display);
    });
    label.addEventListener("dblclick", () => { if (hasChildren) toggleNode(item); });
    return item;
}

async function openNode(item, refresh) {
    const children = item.querySelector(":scope > .children");
    const toggle = item.querySelector(":scope > .row > .toggle");
    item.classList.add("loading");
    children.replaceChildren(element("li", { className: "muted", text: refresh ? "re-scanning…" : "browsing…" }));
    children.hidden = false;
    try {
        const answer = await api("browse", { path: item.dataset.path, refresh: refresh ? "1" : undefined });
        fillChildren(children, answer);
        item.setAttribute("aria-expanded", "true");
        item.dataset.loaded = "1";
        toggle.textContent = "▾";
    } catch (error) {
        const box = element("li", { className: "error" });
        showError(box, error);
        children.replaceChildren(box);
    } finally {
        item.classList.remove("loading");
    }
}

function fillChildren(list, answer) {
    list.replaceChildren();
    for (const node of answer.nodes || []) list.append(treeItem(node));
    for (const part of answer.incomplete || []) {
        list.append(element("li", { className: "error",
            text: "not listed: " + (part.path || "") + (part.meaning ? " — " + part.meaning : "") }));
    }
    for (const host of answer.unanswered || []) {
        list.append(element("li", { className: "muted",
            text: "did not answer: " + (host.path || host.address || "") }));
    }
    if (list.childElementCount === 0) list.append(element("li", { className: "muted", text: "nothing below" }));
}

function toggleNode(item) {
    const children = item.querySelector(":scope > .children");
    const toggle = item.querySelector(":scope > .row > .toggle");
    if (item.getAttribute("aria-expanded") === "true") {
        children.hidden = true;
        item.setAttribute("aria-expanded", "false");
        toggle.textContent = "▸";
        return Promise.resolve();
    }
    if (item.dataset.loaded === "1") {
        children.hidden = false;
        item.setAttribute("aria-expanded", "true");
        toggle.textContent = "▾";
        return Promise.resolve();
    }
    return openNode(item, false);
}

async function loadRoot() {
    const tree = $("tree");
    tree.replaceChildren(element("li", { className: "muted", text: "browsing…" }));
    try {
        fillChildren(tree, await api("browse"));
        // The workstation is opened at once: there is nothing to see above the drivers.
        const first = tree.querySelector(":scope > li.node");
        if (first && first.getAttribute("aria-expanded") === "false") await openNode(first, false);
    } catch (error) {
        const box = element("li", { className: "error" });
        showError(box, error);
        tree.replaceChildren(box);
    }
}

let scope = "";

function setScope(path) {
    scope = path;
    $("scope-path").textContent = path === "" ? "the whole tree" : path;
    $("download-csv").href = "/api/inventory.csv" + query({ path: path || undefined });
    $("download-json").href = "/api/inventory.json" + query({ path: path || undefined });
}

function selectNode(item) {
    for (const selected of document.querySelectorAll("#tree .selected")) selected.classList.remove("selected");
    item.classList.add("selected");
    setScope(item.dataset.path);
}

// ---- tabs -----------------------------------------------------------------------------------

const kViews = ["device", "inventory", "topology"];

function showView(name) {
    document.body.dataset.view = name;  // the tree gives the wide views more room
    for (const view of kViews) {
        $("tab-" + view).setAttribute("aria-selected", String(view === name));
        $("view-" + view).hidden = view !== name;
    }
}

// ---- the device panel -----------------------------------------------------------------------

// The words of the README's identity table, for the keys of an identity bag.
const kIdentityMeanings = {
    VendorID: "the Identity object's vendor ID",
    ProductType: "the Identity object's device type (product type)",
    ProductCode: "the Identity object's product code: the vendor's own number for the product",
    SerialNum: "the Identity object's serial number",
    MajorRevision: "the revision, major part",
    MinorRevision: "the revision, minor part",
    SubMinorRevision: "the revision, sub-minor part: the maker's attribute 102 (int16 0: not reported)",
    DeviceStatus: "the most severe condition of the status word (empty when none)",
    DisplayName: "the product name",
    HwMajor: "the hardware revision, major part: the maker's attribute 101 (int32 1: not reported)",
    HwMinor: "the hardware revision, minor part: the maker's attribute 101 (int32 1: not reported)",
    NVSInfo: "whether the component holds a non-volatile storage image (the maker's attribute 100): int32 1 yes, int16 0 no or not answered; int32 2 for component 1, which is not asked",
    EIPSOState: "the EtherNet/IP Security object's state: 0 factory default or pull model disabled, 1 being configured (or pulled), 2 configured (CIP Security in use); int16 0 when the device has no such object",
};

// The README's device types (TYPE), said beside the number.
const kDeviceTypes = { 0: "generic", 2: "AC drive", 7: "general-purpose discrete I/O",
    10: "general-purpose analog I/O", 12: "communications adapter", 14: "programmable logic controller" };

const kEipsoStates = { 0: "factory default or pull model disabled", 1: "being configured (or pulled)",
    2: "configured (CIP Security in use)" };

// What a value says, where the number alone does not.
function valueNote(key, entry) {
    const value = entry.value;
    switch (key) {
        case "ProductType":
            return kDeviceTypes[value] || "";
        case "SerialNum":
            return typeof value === "number" ? hex8(value) : "";
        case "SubMinorRevision":
            return entry.type === "int16" && value === 0 ? "not reported" : "";
        case "HwMajor":
        case "HwMinor":
            return entry.type === "int32" && value === 1 ? "not reported" : "";
        case "NVSInfo":
            if (entry.type === "int32" && value === 2) return "component 1: not asked";
            if (entry.type === "int32" && value === 1) return "yes";
            return entry.type === "int16" && value === 0 ? "no or not answered" : "";
        case "EIPSOState":
            if (entry.type === "int16" && value === 0) return "no Security object";
            return kEipsoStates[value] || "";
        case "DisplayName":
            return entry.converted === false ? "not converted: its bytes are " + entry.bytes : "";
        default:
            return "";
    }
}

function hex8(value) {
    return "0x" + (value >>> 0).toString(16).toUpperCase().padStart(8, "0");
}

function statusClass(status) {
    if (status === undefined) return "status-unknown";
    return /fault/i.test(String(status)) ? "status-fault" : "status-ok";
}

let deviceRequest = 0;

// `name` is the node's display name where the caller knows it (the tree, the inventory).
async function openDevice(path, name) {
    const request = ++deviceRequest;
    showView("device");
    $("device-empty").hidden = true;
    const panel = $("device");
    panel.hidden = false;
    panel.dataset.path = path;
    panel.dataset.state = "loading";
    $("device-title").textContent = name ? name : path;
    $("device-title").dataset.named = name ? "1" : "";
    $("device-product").textContent = "";
    $("device-path").textContent = path;
    for (const id of ["device-cippath", "device-route", "device-status", "device-status-meaning",
        "device-components", "device-links", "device-component"]) $(id).textContent = "…";
    $("device-status").className = "";
    $("identity-rows").replaceChildren();
    const errorBox = $("device-error");
    errorBox.hidden = true;
    errorBox.textContent = "";

    const settled = await Promise.allSettled([
        api("identity", { path }), api("components", { path }), api("links", { path }), api("cippath", { path })]);
    if (request !== deviceRequest) return;  // another device was opened meanwhile
    const [identity, components, links, cippath] = settled;
    const failures = [];

    if (identity.status === "fulfilled") {
        showIdentity(identity.value);
    } else {
        failures.push(["identity", identity.reason]);
        $("device-status").textContent = "not read";
        $("device-status").className = "status-unknown";
        $("device-status-meaning").textContent = "";
        $("device-component").textContent = "";
    }
    $("device-components").textContent = components.status === "fulfilled"
        ? String(components.value.components) : "error";
    if (components.status === "rejected") failures.push(["components", components.reason]);
    $("device-links").textContent = links.status === "fulfilled"
        ? (links.value.twoActiveEthernetLinks ? "yes" : "no") : "error";
    if (links.status === "rejected") failures.push(["links", links.reason]);
    if (cippath.status === "fulfilled") {
        $("device-path").textContent = cippath.value.path || path;
        $("device-cippath").textContent = cippath.value.cipPath || "";
        $("device-route").textContent = cippath.value.route || "";
    } else {
        $("device-cippath").textContent = "";
        $("device-route").textContent = "";
        failures.push(["CIP path", cippath.reason]);
    }
    if (failures.length > 0) {
        errorBox.replaceChildren(...failures.map(([what, error]) =>
            element("div", { text: what + ": " + errorText(error) })));
        errorBox.hidden = false;
    }
    panel.dataset.state = "done";
}

function showIdentity(answer) {
    const properties = answer.properties || {};
    const product = properties.DisplayName;
    const productName = product ? (product.converted === false ? product.bytes + " (not converted)" : String(product.value)) : "";
    $("device-product").textContent = productName;
    if (!$("device-title").dataset.named && productName) $("device-title").textContent = productName;
    $("device-component").textContent = "component " + answer.component;
    const status = prop(properties, "DeviceStatus");
    $("device-status").textContent = status ? status : "-";
    $("device-status").className = statusClass(status);
    $("device-status-meaning").textContent = status
        ? "the most severe condition of the status word"
        : "none of the conditions (owned, configured, a fault) is set";
    const rows = $("identity-rows");
    rows.replaceChildren();
    for (const [key, entry] of Object.entries(properties)) {
        const value = element("code", { className: "copyable",
            text: entry.value === null || entry.value === undefined ? "" : entry.value });
        const note = valueNote(key, entry);
        const valueCell = element("td", {}, [value]);
        if (note) valueCell.append(" ", element("span", { className: "muted", text: note }));
        const row = element("tr", {}, [
            element("th", { text: key }),
            element("td", { className: "type", text: entry.type }),
            valueCell,
            element("td", { className: "meaning", text: kIdentityMeanings[key] || "" }),
            element("td", {}, [copyButton(value)]),
        ]);
        row.dataset.key = key;
        rows.append(row);
    }
}

// ---- the inventory --------------------------------------------------------------------------

// A browser lays out a table of ten thousand rows in seconds, again at each sort or filter: the
// table shows this many of the rows that pass the filters, in their order, and says so; the
// downloads hold them all.
const kShownRows = 1000;

// The columns of `vesk inventory`, made from a device of its JSON as the table makes them.
const kLinksNotUnread = new Set([0x405, 0x416, 0x40f, 0x41f]);

function codeOf(meaning, code) {
    // A meaning reads "CODE (words)": the code as vesk writes it.
    const text = String(meaning || "");
    const cut = text.indexOf(" (");
    return cut > 0 ? text.slice(0, cut) : String(code);
}

function revisionText(identity) {
    let text = prop(identity, "MajorRevision") + "." + prop(identity, "MinorRevision");
    const sub = identity.SubMinorRevision;
    if (sub && sub.type === "uint32") text += "." + sub.value;
    return text;
}

function productText(identity) {
    const name = identity.DisplayName;
    if (!name) return "";
    if (name.converted === false) return name.bytes + " (not converted)";
    return String(name.value);
}

const kColumns = [
    { key: "path", title: "PATH", get: (d) => d.path },
    { key: "name", title: "NAME", get: (d) => d.displayName },
    { key: "product", title: "PRODUCT", get: (d, ok) => ok ? productText(d.identity) : "" },
    { key: "vendor", title: "VENDOR", numeric: true, get: (d, ok) => ok ? String(prop(d.identity, "VendorID")) : "" },
    { key: "type", title: "TYPE", numeric: true, get: (d, ok) => ok ? String(prop(d.identity, "ProductType")) : "" },
    { key: "code", title: "CODE", numeric: true, get: (d, ok) => ok ? String(prop(d.identity, "ProductCode")) : "" },
    { key: "revision", title: "REVISION", version: true, get: (d, ok) => ok ? revisionText(d.identity) : "" },
    { key: "serial", title: "SERIAL", get: (d, ok) => {
        const serial = d.identity && d.identity.SerialNum;
        return ok && serial && serial.type === "uint32" ? hex8(serial.value) : "";
    } },
    { key: "components", title: "COMPONENTS", numeric: true, get: (d, ok) => {
        if (!ok) return "";
        return d.componentsResult ? "error " + codeOf(d.componentsMeaning, d.componentsResult) : String(d.components);
    } },
    { key: "links", title: "2 LINKS UP", get: (d, ok) => {
        if (!ok) return "";
        if (d.linksResult && !kLinksNotUnread.has(d.linksResult)) return "error " + codeOf(d.linksMeaning, d.linksResult);
        return d.twoActiveEthernetLinks ? "yes" : "no";
    } },
    { key: "status", title: "STATUS", get: (d, ok) => {
        if (!ok) return "error " + (d.meaning || d.result);
        const status = prop(d.identity, "DeviceStatus");
        return status ? String(status) : "-";
    } },
];

const inventory = {
    rows: [],          // { device, cells, order }
    sortColumn: -1,
    sortDescending: false,
    filters: kColumns.map(() => ""),
    source: null,
};

function buildInventoryHead() {
    const head = $("inventory-head");
    const filters = $("inventory-filters");
    kColumns.forEach((column, index) => {
        const button = element("button", { className: "sort", text: column.title, title: "Sort by " + column.title });
        button.type = "button";
        button.addEventListener("click", () => {
            if (inventory.sortColumn === index) {
                inventory.sortDescending = !inventory.sortDescending;
            } else {
                inventory.sortColumn = index;
                inventory.sortDescending = false;
            }
            renderInventory();
        });
        const th = element("th", {}, [button]);
        th.dataset.column = column.key;
        th.setAttribute("aria-sort", "none");
        head.append(th);
        const input = element("input");
        input.type = "search";
        input.placeholder = "filter";
        input.setAttribute("aria-label", "Filter " + column.title);
        input.dataset.column = column.key;
        input.addEventListener("input", () => {
            inventory.filters[index] = input.value.toLowerCase();
            renderInventory();
        });
        filters.append(element("th", {}, [input]));
    });
}

function compareCells(column, a, b) {
    if (column.numeric) {
        const x = Number(a), y = Number(b);
        const xn = a !== "" && !Number.isNaN(x), yn = b !== "" && !Number.isNaN(y);
        if (xn && yn) return x - y;
        if (xn !== yn) return xn ? -1 : 1;  // numbers before errors and blanks
    }
    if (column.version) {
        const x = a.split(".").map(Number), y = b.split(".").map(Number);
        for (let i = 0; i < Math.max(x.length, y.length); ++i) {
            const d = (x[i] || 0) - (y[i] || 0);
            if (d) return d;
        }
        return 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

function renderInventory() {
    if (renderTimer !== null) {
        clearTimeout(renderTimer);
        renderTimer = null;
    }
    let rows = inventory.rows.filter((row) =>
        inventory.filters.every((filter, i) => filter === "" || row.cells[i].toLowerCase().includes(filter)));
    if (inventory.sortColumn >= 0) {
        const column = kColumns[inventory.sortColumn];
        const sign = inventory.sortDescending ? -1 : 1;
        rows = rows.slice().sort((a, b) =>
            sign * compareCells(column, a.cells[inventory.sortColumn], b.cells[inventory.sortColumn]) || a.order - b.order);
    }
    const body = $("inventory-rows");
    body.replaceChildren(...rows.slice(0, kShownRows).map((row) => row.element));
    showRowsShown(body.childElementCount, rows.length);
    for (const th of $("inventory-head").children) th.setAttribute("aria-sort", "none");
    if (inventory.sortColumn >= 0) {
        $("inventory-head").children[inventory.sortColumn]
            .setAttribute("aria-sort", inventory.sortDescending ? "descending" : "ascending");
    }
}

// A row that came in: in tree order and unfiltered it only goes at the end; otherwise the table
// is laid out again, at most every 100 ms, so that a large inventory costs no more than that.
let renderTimer = null;

function addInventoryRow(row) {
    if (inventory.sortColumn < 0 && inventory.filters.every((filter) => filter === "")) {
        if (renderTimer === null) {
            const body = $("inventory-rows");
            if (body.childElementCount < kShownRows) body.append(row.element);
            showRowsShown(body.childElementCount, inventory.rows.length);
        }
        return;
    }
    if (renderTimer === null) {
        renderTimer = setTimeout(() => {
            renderTimer = null;
            renderInventory();
        }, 100);
    }
}

function showRowsShown(shown, passing) {
    const note = $("inventory-shown");
    note.hidden = shown === passing;
    note.textContent = "The table shows the first " + shown + " of " + passing +
        " rows: filter to see the others; the downloads hold them all.";
}

function inventoryRow(device, order) {
    const ok = device.result === 0;
    const cells = kColumns.map((column) => String(column.get(device, ok) ?? ""));
    const tr = element("tr", { className: ok ? statusClass(prop(device.identity, "DeviceStatus")) : "status-unknown" });
    cells.forEach((cell, i) => {
        const td = element("td", { text: cell });
        if (kColumns[i].numeric) td.className = "number";
        if (i === 0) {
            td.className = "path";
            td.title = "Open its panel";
            td.addEventListener("click", () => openDevice(device.path, device.displayName));
        }
        tr.append(td);
    });
    tr.dataset.path = String(device.path);
    return { device, cells, order, element: tr };
}

// `read` counts the devices read, `shown` the rows in the table (which come in tree order, so
// they can lag behind), `total` the devices known so far.
function setProgress(shown, total, running, read = shown) {
    const bar = $("inventory-bar");
    bar.max = Math.max(total, 1);
    bar.value = Math.max(read, shown);
    $("inventory-count").textContent = running
        ? Math.max(read, shown) + " of " + total + " read…"
        : shown + " device" + (shown === 1 ? "" : "s") + " read";
}

function stopInventory() {
    if (inventory.source) {
        inventory.source.close();
        inventory.source = null;
    }
    $("inventory-run").disabled = false;
    $("inventory-stop").disabled = true;
}

function parseEvent(event) {
    try {
        return JSON.parse(event.data);
    } catch (e) {
        return null;
    }
}

function runInventory() {
    stopInventory();
    inventory.rows = [];
    renderInventory();
    $("inventory-error").hidden = true;
    $("inventory-notes").replaceChildren();
    $("inventory").dataset.state = "running";
    setProgress(0, 0, true);
    $("inventory-run").disabled = true;
    $("inventory-stop").disabled = false;

    // EventSource would reconnect by itself after an error, which here would start another
    // inventory: every end closes it.
    const source = new EventSource("/api/inventory" + query({ path: scope || undefined }));
    inventory.source = source;
    let total = 0;
    let read = 0;
    source.addEventListener("row", (event) => {
        const device = parseEvent(event);
        if (!device) return;
        const row = inventoryRow(device, inventory.rows.length);
        inventory.rows.push(row);
        total = Math.max(total, inventory.rows.length);
        setProgress(inventory.rows.length, total, true, read);
        addInventoryRow(row);
    });
    source.addEventListener("progress", (event) => {
        const progress = parseEvent(event);
        if (!progress) return;
        read = Number(progress.done) || 0;
        total = Math.max(Number(progress.total) || 0, inventory.rows.length, read);
        setProgress(inventory.rows.length, total, true, read);
    });
    source.addEventListener("end", (event) => {
        const report = parseEvent(event);
        stopInventory();
        if (report && Array.isArray(report.devices)) {
            // The whole report is the word that counts: where it differs from the rows that
            // streamed in, it replaces them.
            const same = report.devices.length === inventory.rows.length &&
                report.devices.every((device, i) => device.path === inventory.rows[i].device.path);
            if (!same) inventory.rows = report.devices.map((device, i) => inventoryRow(device, i));
            renderInventory();
            showInventoryNotes(report);
        }
        setProgress(inventory.rows.length, inventory.rows.length, false);
        $("inventory").dataset.state = "done";
    });
    source.addEventListener("failed", (event) => {
        stopInventory();
        const body = parseEvent(event);
        showError($("inventory-error"), new ApiError(0, body || {}));
        $("inventory").dataset.state = "failed";
    });
    source.addEventListener("error", () => {
        if (inventory.source !== source) return;
        stopInventory();
        showError($("inventory-error"), new Error("the inventory's stream broke off"));
        $("inventory").dataset.state = "failed";
    });
}

function showInventoryNotes(report) {
    const notes = $("inventory-notes");
    for (const part of report.incomplete || []) {
        notes.append(element("li", { className: "error",
            text: "not listed: " + (part.path || "") + (part.meaning ? " — " + part.meaning : "") }));
    }
    for (const host of report.unanswered || []) {
        notes.append(element("li", { className: "error",
            text: "did not answer its driver's discovery: " + (host.path || "") + " " + (host.address || "") }));
    }
}

// ---- the topology picture -------------------------------------------------------------------

const kSvgNs = "http://www.w3.org/2000/svg";
const kXlinkNs = "http://www.w3.org/1999/xlink";
// What Graphviz's SVG is made of; anything else (script, foreignObject, style, animation that
// could set an attribute, images, uses) is dropped with its contents.
const kSvgElements = new Set(["svg", "g", "a", "title", "desc", "path", "polygon", "polyline",
    "ellipse", "circle", "rect", "line", "text", "tspan", "defs", "linearGradient",
    "radialGradient", "stop", "clipPath"]);

function safeHref(value) {
    return typeof value === "string" && /^#device=[A-Za-z0-9%._~!*'()-]*$/.test(value);
}

function cleanSvg(node) {
    for (const child of Array.from(node.children)) {
        if (child.namespaceURI !== kSvgNs || !kSvgElements.has(child.localName)) {
            child.remove();
            continue;
        }
        for (const attribute of Array.from(child.attributes)) {
            const name = attribute.localName.toLowerCase();
            if (name.startsWith("on") || name === "style") {
                child.removeAttributeNode(attribute);
            } else if (name === "href" && !safeHref(attribute.value)) {
                child.removeAttributeNode(attribute);
            } else if (/^\s*(javascript|data|vbscript):/i.test(attribute.value)) {
                child.removeAttributeNode(attribute);
            }
        }
        cleanSvg(child);
    }
}

function sanitisedSvg(text) {
    const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
    const root = parsed.documentElement;
    if (!root || root.namespaceURI !== kSvgNs || root.localName !== "svg" ||
        parsed.getElementsByTagName("parsererror").length > 0) {
        throw new Error("the topology picture is not an SVG drawing");
    }
    // The root's own attributes are cleaned as its children's are.
    const holder = parsed.createElementNS(kSvgNs, "g");
    holder.append(root.cloneNode(true));
    cleanSvg(holder);
    const svg = holder.firstElementChild;
    if (!svg) throw new Error("the topology picture is not an SVG drawing");
    return document.importNode(svg, true);
}

function devicePathOfHref(href) {
    if (!safeHref(href)) return null;
    try {
        return decodeURIComponent(href.slice("#device=".length));
    } catch (e) {
        return null;
    }
}

async function drawTopology() {
    const box = $("topology");
    const errorBox = $("topology-error");
    errorBox.hidden = true;
    if (!about.topology) {
        box.replaceChildren(element("p", { className: "muted",
            text: "The topology picture is not in this build (vesk was built without Graphviz); everything else works." }));
        box.dataset.state = "absent";
        return;
    }
    box.dataset.state = "loading";
    box.replaceChildren(element("p", { className: "muted", text: "drawing…" }));
    try {
        const response = await fetchWithin("/api/topology.svg" + query({ path: scope || undefined }), "image/svg+xml");
        if (!response.ok) {
            let body = null;
            try { body = await response.json(); } catch (e) { /* no error body */ }
            throw new ApiError(response.status, body);
        }
        box.replaceChildren(sanitisedSvg(await response.text()));
        box.dataset.state = "done";
    } catch (error) {
        box.replaceChildren();
        showError(errorBox, error);
        box.dataset.state = "failed";
    }
}

// ---- start ----------------------------------------------------------------------------------

let about = { topology: false };

function openFromHash() {
    const path = devicePathOfHref(location.hash);
    if (path !== null) openDevice(path);
}

async function start() {
    buildInventoryHead();
    setScope("");
    for (const view of kViews) $("tab-" + view).addEventListener("click", () => showView(view));
    $("tree-reload").addEventListener("click", loadRoot);
    $("scope-all").addEventListener("click", () => {
        for (const selected of document.querySelectorAll("#tree .selected")) selected.classList.remove("selected");
        setScope("");
    });
    for (const button of document.querySelectorAll("button.copy[data-copy]")) {
        button.addEventListener("click", () => copyText($(button.dataset.copy)));
    }
    $("inventory-run").addEventListener("click", runInventory);
    $("inventory-stop").addEventListener("click", () => {
        stopInventory();
        $("inventory").dataset.state = "stopped";
        setProgress(inventory.rows.length, inventory.rows.length, false);
        notice("Inventory stopped.");
    });
    $("topology-draw").addEventListener("click", drawTopology);
    $("topology-fit").addEventListener("change", (event) => $("topology").classList.toggle("fit", event.target.checked));
    $("tab-topology").addEventListener("click", () => {
        if ($("topology").childElementCount === 0) drawTopology();
    });
    // A device in the picture is a link "#device=PATH": it opens the panel here, also when the
    // same link is clicked twice (which changes no hash).
    $("topology").addEventListener("click", (event) => {
        const link = event.target.closest && event.target.closest("a");
        if (!link) return;
        event.preventDefault();
        const href = link.getAttribute("href") || link.getAttributeNS(kXlinkNs, "href");
        const path = devicePathOfHref(href);
        if (path !== null) openDevice(path);
    });
    window.addEventListener("hashchange", openFromHash);

    try {
        about = await api("about");
        $("about").textContent = "version " + about.version + (about.topology ? "" : " · no topology picture in this build");
    } catch (error) {
        // Not knowing the build, the picture is asked for all the same: the server says why not.
        about = { topology: true };
        $("about").textContent = "server: " + errorText(error);
    }
    await loadRoot();
    openFromHash();
    document.body.dataset.ready = "1";
}

document.addEventListener("DOMContentLoaded", start);
