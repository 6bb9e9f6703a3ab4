// A local vault's files and its saved sync state, reached through the desktop program's commands.
// The state is kept in the program's data folder, never in the vault folder itself.
import { FileChangedError, MissingFileError, webCryptoHasher, type FileSystem, type LocalEntry, type StateStore, type SyncState } from "@korvel/sync";
import {
  VAULT_FILE_CHANGED,
  vaultFsIdentity, vaultFsList, vaultFsRead, vaultFsRemove, vaultFsRename, vaultFsWrite, vaultStateLoad, vaultStateSave,
} from "./commands";

// The program words a system error as the system's reason followed by its error number
// ("No such file or directory (os error 2)"); its other refusals are its own words.
const SYSTEM_ERROR = / \(os error (\d+)\)$/;
// The system's error number for a file or folder that is not there.
const NOT_THERE = "2";

/**
 * Whether the program refused because the file or folder is not there. Only that may count as a
 * delete: a file that cannot be read is still there.
 */
export const isNotFound = (error: unknown): boolean => typeof error === "string" && SYSTEM_ERROR.exec(error)?.[1] === NOT_THERE;

/** The system's reason in the program's error text, without the error number that follows it. */
export const systemReason = (text: string): string => text.replace(SYSTEM_ERROR, "");

export interface NativeFileSystemOptions {
  /**
   * Removals go to the system's trash. For a vault that no server keeps history for, where every
   * removal is a person's delete and the trash is the only way back.
   */
  trash?: boolean;
}

export class NativeFileSystem implements FileSystem {
  private readonly trash: boolean;
  /** With the trash, a folder goes there whole. */
  readonly removeFolder?: (folder: string) => Promise<void>;

  constructor(
    private readonly id: string,
    options: NativeFileSystemOptions = {},
  ) {
    this.trash = options.trash ?? false;
    if (this.trash) this.removeFolder = (folder) => vaultFsRemove(this.id, folder, true);
  }

  list(): Promise<LocalEntry[]> {
    return vaultFsList(this.id);
  }

  async read(name: string): Promise<Uint8Array> {
    try {
      return await vaultFsRead(this.id, name);
    } catch (error) {
      // Only a file that is not there reads as missing: one that cannot be read must never be
      // taken for deleted.
      if (isNotFound(error)) throw new MissingFileError(name);
      throw error;
    }
  }

  async writeAtomic(name: string, data: Uint8Array, expected?: Uint8Array | null): Promise<void> {
    const expect = expected === undefined ? undefined : expected === null ? "absent" : await webCryptoHasher(expected);
    try {
      await vaultFsWrite(this.id, name, data, expect);
    } catch (error) {
      if (error === VAULT_FILE_CHANGED) throw new FileChangedError(name);
      throw error;
    }
  }

  remove(name: string): Promise<void> {
    return vaultFsRemove(this.id, name, this.trash);
  }

  async rename(from: string, to: string): Promise<void> {
    try {
      await vaultFsRename(this.id, from, to);
    } catch (error) {
      // A source that is already gone has nothing to move.
      if (!isNotFound(error)) throw error;
    }
  }

  /** The folder's device and inode: a folder replaced under the vault's name is told apart by them. */
  identity(): Promise<string> {
    return vaultFsIdentity(this.id);
  }
}

export class NativeStateStore implements StateStore {
  constructor(private readonly id: string) {}

  async load(): Promise<SyncState | undefined> {
    const text = await vaultStateLoad(this.id);
    if (text === null || text === "") return undefined;
    return JSON.parse(text) as SyncState;
  }

  save(state: SyncState): Promise<void> {
    return vaultStateSave(this.id, JSON.stringify(state));
  }
}
