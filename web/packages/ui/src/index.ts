export { applyTheme, resolvedTheme, type ThemePreference } from "./theme";
export { uiText, setUiText, type UiText } from "./uiText";
export { cn } from "./cn";
export { Button, IconButton, type ButtonProps, type ButtonVariant, type ButtonSize, type IconButtonProps } from "./components/Button";
export { TextField, type TextFieldProps } from "./components/TextField";
export { Checkbox, type CheckboxProps } from "./components/Checkbox";
export { Switch, type SwitchProps } from "./components/Switch";
export { Tabs, TabsList, TabsTrigger, TabsContent } from "./components/Tabs";
export {
  Menu, MenuTrigger, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuRadioGroup, MenuRadioItem, MenuCheckboxItem,
} from "./components/Menu";
export { Dialog, DialogTrigger, DialogClose, DialogContent, type DialogContentProps } from "./components/Dialog";
export { TooltipProvider, Tooltip, type TooltipProps } from "./components/Tooltip";
export { AutoTooltips, planTooltip, placeTooltip, visibleText } from "./components/AutoTooltips";
export { Avatar, avatarTint, initials, type AvatarProps } from "./components/Avatar";
export { Icon, icons, type IconName, type IconProps } from "./components/Icon";
export { Spinner, type SpinnerProps, type SpinnerSize } from "./components/Spinner";
export { Kbd } from "./components/Kbd";
export { OneTimeCode, OneTimeCodeField, cleanCode, type OneTimeCodeProps, type CodePhase } from "./components/OneTimeCode";
