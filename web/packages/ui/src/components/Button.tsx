import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { Slot } from "radix-ui";
import { cn } from "../cn";
import { Spinner } from "./Spinner";
import { Icon, type IconName } from "./Icon";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "link";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  /** Renders the single child element (a link) with the button's look. */
  asChild?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", loading = false, disabled, type, asChild = false, className, children, ...rest },
  ref,
) {
  const classes = cn("kv-btn", `kv-btn--${variant}`, variant !== "link" && `kv-btn--${size}`, className);
  if (asChild) {
    return (
      <Slot.Root ref={ref} className={classes} {...rest}>
        {children}
      </Slot.Root>
    );
  }
  return (
    <button
      ref={ref}
      // A button inside a form never submits by accident.
      type={type ?? "button"}
      className={classes}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      {...rest}
    >
      {loading && <Spinner size={size === "lg" ? "md" : "sm"} />}
      {children}
    </button>
  );
});

export interface IconButtonProps extends Omit<ButtonProps, "children" | "asChild"> {
  label: string;
  icon: IconName | ReactNode;
}

/** A square button holding only an icon; its label is the accessible name. */
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, icon, size = "md", variant = "ghost", className, ...rest },
  ref,
) {
  const glyph = typeof icon === "string" ? <Icon name={icon as IconName} /> : icon;
  return (
    <Button ref={ref} aria-label={label} size={size} variant={variant} className={cn("kv-icon-btn", className)} {...rest}>
      {glyph}
    </Button>
  );
});
