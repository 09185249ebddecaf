// Saving the finished files into a folder the player picks, where the
// browser lets a page write there (showDirectoryPicker). As the program
// does, the files go into a new folder inside it, and an existing one is
// never written into. Kept apart from the picker itself so that a test can
// hand it a fake folder.
'use strict';

const OUTPUT_FOLDER_NAME = 'halvern_brisklow_r5_disc';

// Writes each of `files` ({name, file: Blob}) into a new folder
// OUTPUT_FOLDER_NAME of `parent` (a FileSystemDirectoryHandle or one that
// behaves alike). Throws with the folder's name when it exists already.
async function saveIntoFolder(parent, files) {
  let exists = true;
  try {
    await parent.getDirectoryHandle(OUTPUT_FOLDER_NAME);
  } catch (e) {
    if (e.name !== 'NotFoundError') throw e;
    exists = false;
  }
  if (exists) {
    throw new Error(`output directory already exists (refusing overwrite): ${parent.name}/${OUTPUT_FOLDER_NAME}`);
  }
  const folder = await parent.getDirectoryHandle(OUTPUT_FOLDER_NAME, { create: true });
  for (const { name, file } of files) {
    const handle = await folder.getFileHandle(name, { create: true });
    const writable = await handle.createWritable();
    await file.stream().pipeTo(writable);
  }
  return `${parent.name}/${OUTPUT_FOLDER_NAME}`;
}

function canSaveIntoFolder() {
  return typeof self.showDirectoryPicker === 'function';
}
