import type { ReactNode } from "react";
import { Dialog as Primitive, VisuallyHidden } from "radix-ui";
import { cn } from "../cn";
import { uiText } from "../uiText";
import { IconButton } from "./Button";

export const Dialog = Primitive.Root;
export const DialogTrigger = Primitive.Trigger;
export const DialogClose = Primitive.Close;

export interface DialogContentProps extends Omit<Primitive.DialogContentProps, "title"> {
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  hideTitle?: boolean;
  showClose?: boolean;
}

/** A modal centred box over the scrim; focus stays inside and returns to the trigger on close. */
export function DialogContent({
  title,
  description,
  footer,
  hideTitle = false,
  showClose = true,
  className,
  children,
  ...rest
}: DialogContentProps) {
  const titleNode = <Primitive.Title className="kv-dialog__title">{title}</Primitive.Title>;
  return (
    <Primitive.Portal>
      <Primitive.Overlay className="kv-scrim" />
      <Primitive.Content
        className={cn("kv-dialog", className)}
        // Without a description the content is described by nothing, rather than by a missing element.
        {...(description ? {} : { "aria-describedby": undefined })}
        {...rest}
      >
        <div className="kv-dialog__header">
          {hideTitle ? <VisuallyHidden.Root>{titleNode}</VisuallyHidden.Root> : titleNode}
          {description && <Primitive.Description className="kv-dialog__description">{description}</Primitive.Description>}
        </div>
        <div className="kv-dialog__body">{children}</div>
        {footer && <div className="kv-dialog__footer">{footer}</div>}
        {showClose && (
          <Primitive.Close asChild>
            <IconButton className="kv-dialog__close" size="sm" label={uiText.close} icon="close" />
          </Primitive.Close>
        )}
      </Primitive.Content>
    </Primitive.Portal>
  );
}
