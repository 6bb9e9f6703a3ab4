// Google Drive references: the person's connection, Google's consent round trip, the file picker,
// and the references a vault keeps, with the Markdown link a reference is inserted as.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { safeRedirect } from "../../lib/redirect";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, useChange, type AfterChange } from "../../lib/queries";

export interface DriveConnection {
  available: boolean;
  connected: boolean;
  state?: string;
  google_account?: string;
}

export interface PickerSession {
  access_token: string;
  api_key: string;
  app_id: string;
}

export interface DriveReference {
  id: string;
  drive_file_id: string;
  title: string;
  url: string;
  icon_url?: string;
  state: string;
}

/** Session storage: the in-app path to come back to after Google's consent page. */
export const DRIVE_RETURN_KEY = "korvel.driveReturn";
export const DRIVE_SETTINGS_PATH = "/settings/drive";

/**
 * A Markdown link whose text survives any title: brackets and backslashes escaped, white space folded
 * to single blanks; an untitled file's link reads its address.
 */
export function driveLink(title: string, url: string): string {
  const text = title.replace(/[[\]\\]/g, (c) => `\\${c}`).replace(/\s+/g, " ").trim();
  return `[${text || url}](${url})`;
}

/** A reference's icon, only when it comes over HTTPS; anything else shows the generic icon. */
export function driveIcon(iconUrl: string | undefined): string | undefined {
  return iconUrl?.startsWith("https://") ? iconUrl : undefined;
}

/** The stored return path when it stays inside this site, else the Drive settings. */
export function driveReturnPath(stored: string | null | undefined): string {
  return typeof stored === "string" && stored !== "" && safeRedirect(stored) === stored ? stored : DRIVE_SETTINGS_PATH;
}

/** The phone app's hand-off for a connection it started. */
export function driveAppLink(code: string, state: string): string {
  return `korvel://drive-callback?${new URLSearchParams({ code, state })}`;
}

/** Remembers where to come back to; blocked storage just loses the way back. */
export function rememberDriveReturn(path: string): void {
  try {
    sessionStorage.setItem(DRIVE_RETURN_KEY, path);
  } catch {
    // the callback then goes to the Drive settings
  }
}

/** The return path, read once. */
export function takeDriveReturn(): string {
  try {
    const stored = sessionStorage.getItem(DRIVE_RETURN_KEY);
    sessionStorage.removeItem(DRIVE_RETURN_KEY);
    return driveReturnPath(stored);
  } catch {
    return DRIVE_SETTINGS_PATH;
  }
}

const isConnection = (v: unknown): v is DriveConnection =>
  isRecord(v) && typeof v.available === "boolean" && typeof v.connected === "boolean";
const isReference = (v: unknown) => isRecord(v) && hasText(v, "id", "drive_file_id", "title", "url", "state");
const isPickerSession = (v: unknown): v is PickerSession => isRecord(v) && hasText(v, "access_token", "api_key", "app_id");

export const driveConnectionQuery = queryOptions({
  queryKey: ["drive-connection"],
  queryFn: async () => unwrap(await api.GET("/v1/drive/connection"), isConnection),
});

export const driveRefsQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["drive-refs", vaultId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/drive-refs", { params: { path: { vault_id: vaultId } } }), itemsOf<DriveReference>(isReference)).items,
  });

/** Google's consent page for this person. */
export async function driveConsentUrl(): Promise<string> {
  return unwrap(await api.POST("/v1/drive/connect"), (v): v is { url: string } => isRecord(v) && hasText(v, "url")).url;
}

export async function finishDriveConnection(code: string, state: string): Promise<void> {
  unwrap(await api.POST("/v1/drive/connect/finish", { body: { code, state } }));
}

export async function disconnectDrive(): Promise<void> {
  unwrap(await api.DELETE("/v1/drive/connection"));
}

export async function drivePickerSession(): Promise<PickerSession> {
  return unwrap(await api.GET("/v1/drive/picker"), isPickerSession);
}

export async function addDriveReference(vaultId: string, driveFileId: string): Promise<DriveReference> {
  return unwrap(
    await api.POST("/v1/vaults/{vault_id}/drive-refs", { params: { path: { vault_id: vaultId } }, body: { drive_file_id: driveFileId } }),
    (v): v is DriveReference => isReference(v),
  );
}

export async function removeDriveReference(vaultId: string, refId: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/drive-refs/{ref_id}", { params: { path: { vault_id: vaultId, ref_id: refId } } }));
}

/** Adds the Drive files `pick` chooses to the vault's references, in order; the vault's list is fresh when it resolves. */
export function useAddDriveReferences(vaultId: string, screen?: AfterChange<DriveReference[], () => Promise<string[]>>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (pick: () => Promise<string[]>) => {
        const refs: DriveReference[] = [];
        for (const id of await pick()) refs.push(await addDriveReference(vaultId, id));
        return refs;
      },
      onSuccess: () => client.invalidateQueries({ queryKey: driveRefsQuery(vaultId).queryKey }),
    },
    screen,
  );
}

/** Takes a reference out of the vault; the vault's list is read again either way. */
export function useRemoveDriveReference(vaultId: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: (ref: DriveReference) => removeDriveReference(vaultId, ref.id),
    onSettled: () => client.invalidateQueries({ queryKey: driveRefsQuery(vaultId).queryKey }),
  });
}

/** Disconnects this person's Drive; the connection is read again either way. */
export function useDisconnectDrive() {
  const client = useQueryClient();
  return useChange({ mutationFn: disconnectDrive, onSettled: () => client.invalidateQueries({ queryKey: driveConnectionQuery.queryKey }) });
}
