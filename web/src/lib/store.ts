import { useSyncExternalStore } from "react";

/** A small observable value: every change replaces the whole state and notifies subscribers at once. */
export interface Store<T> {
  get(): T;
  set(next: T): void;
  update(fn: (prev: T) => T): void;
  subscribe(listener: (state: T, prev: T) => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<(state: T, prev: T) => void>();
  const store: Store<T> = {
    get: () => state,
    set(next) {
      const prev = state;
      state = next;
      for (const l of [...listeners]) l(state, prev);
    },
    update: (fn) => store.set(fn(state)),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return store;
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
