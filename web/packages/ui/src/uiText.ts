/** Words the components show by themselves, until the interface hands over its own catalog's texts. */
export interface UiText {
  close: string;
}

export const uiText: UiText = { close: "Close" };

export function setUiText(words: Partial<UiText>): void {
  Object.assign(uiText, words);
}
