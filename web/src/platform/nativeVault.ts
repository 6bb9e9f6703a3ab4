// A local vault's files and its saved sync state, reached through the desktop program's commands.
// The state is kept in the program's data folder, never in the vault folder itself.
import {
  vaultFsList, vaultFsRead, vaultFsRemove, vaultFsRename, vaultFsWrite, vaultStateLoad, vaultStateSave,
  type LocalEntry,
} from "./commands";

export class NativeFileSystem {
  constructor(private readonly id: string) {}

  list(): Promise<LocalEntry[]> {
    return vaultFsList(this.id);
  }

  read(name: string): Promise<Uint8Array> {
    return vaultFsRead(this.id, name);
  }

  writeAtomic(name: string, data: Uint8Array): Promise<void> {
    return vaultFsWrite(this.id, name, data);
  }

  remove(name: string): Promise<void> {
    return vaultFsRemove(this.id, name);
  }

  rename(from: string, to: string): Promise<void> {
    return vaultFsRename(this.id, from, to);
  }
}

export class NativeStateStore<State = unknown> {
  constructor(private readonly id: string) {}

  async load(): Promise<State | undefined> {
    const text = await vaultStateLoad(this.id);
    if (text === null || text === "") return undefined;
    return JSON.parse(text) as State;
  }

  save(state: State): Promise<void> {
    return vaultStateSave(this.id, JSON.stringify(state));
  }
}
