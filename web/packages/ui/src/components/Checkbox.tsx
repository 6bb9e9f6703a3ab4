import { useId, type ReactNode } from "react";
import { Checkbox as Primitive } from "radix-ui";
import { Check, Minus } from "lucide-react";

export interface CheckboxProps extends Omit<Primitive.CheckboxProps, "children"> {
  label?: ReactNode;
}

/** A 16 px box with a clickable label; checked and indeterminate fill with the primary colour. */
export function Checkbox({ label, id, ...rest }: CheckboxProps) {
  const generated = useId();
  const boxId = id ?? generated;
  return (
    <span className="kv-check">
      <Primitive.Root id={boxId} className="kv-check__box" {...rest}>
        <Primitive.Indicator>
          {rest.checked === "indeterminate" ? <Minus size={12} strokeWidth={3} aria-hidden="true" /> : <Check size={12} strokeWidth={3} aria-hidden="true" />}
        </Primitive.Indicator>
      </Primitive.Root>
      {label && <label htmlFor={boxId}>{label}</label>}
    </span>
  );
}
