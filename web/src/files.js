// SPDX-License-Identifier: MIT
// The files a drop or a picker brings. Files chosen one by one are taken
// whatever their names (the loader says why one does not play); folders
// give the modules they hold, found by content as `ombrel play` finds them:
// the library's probe of each file's first bytes says whether it is a
// module or a packed one, whatever its name.

import { Content, PROBE_BYTES } from './ombrel/lib/index.js';

async function looksLikeModule(ombrel, file) {
  const head = new Uint8Array(await file.slice(0, PROBE_BYTES).arrayBuffer());
  return ombrel.probe(head) !== Content.NONE;
}

// The modules among `files`, in their order.
async function modulesAmong(ombrel, files) {
  const found = [];
  for (const file of files) if (await looksLikeModule(ombrel, file)) found.push(file);
  return found;
}

const byName = (a, b) => a.localeCompare(b, undefined, { numeric: true });

const fileOf = (entry) => new Promise((ok, fail) => entry.file(ok, fail));

async function childrenOf(folder) {
  const reader = folder.createReader();
  const children = [];
  for (;;) {
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) break;
    children.push(...batch);
  }
  return children.sort((a, b) => byName(a.name, b.name));
}

// Every file below a dropped folder, in name order, sub-folders in place.
async function filesBelow(folder, out) {
  for (const child of await childrenOf(folder)) {
    if (child.isFile) out.push(await fileOf(child));
    else if (child.isDirectory) await filesBelow(child, out);
  }
  return out;
}

// What a drop brings: each file dropped as it is, each folder's modules.
export async function filesOfDrop(ombrel, dataTransfer) {
  const items = [...(dataTransfer.items || [])];
  if (!items.length || !items[0].webkitGetAsEntry) return [...dataTransfer.files];
  const files = [];
  for (const entry of items.map((i) => i.webkitGetAsEntry()).filter(Boolean)) {
    if (entry.isFile) files.push(await fileOf(entry));
    else if (entry.isDirectory) files.push(...await modulesAmong(ombrel, await filesBelow(entry, [])));
  }
  return files;
}

// What the folder picker brings: its modules, in path order.
export async function filesOfFolder(ombrel, fileList) {
  const files = [...fileList].sort((a, b) => byName(a.webkitRelativePath, b.webkitRelativePath));
  return modulesAmong(ombrel, files);
}
