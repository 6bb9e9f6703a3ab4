/**
 * A failure whose message is already written for the person who meets it, shown as it is. Every
 * other failure is worded by the page (a server's refusal by its code, anything unforeseen as
 * unexpected), so a message meant for developers never reaches the screen.
 */
export class ShownError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = "ShownError";
  }
}
