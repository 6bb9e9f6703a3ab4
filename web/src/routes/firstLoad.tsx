// Pages that load with the first page, so a signed-out start shows its form without waiting.
export { HomePage } from "./HomePage";
export { LoginPage } from "./LoginPage";
export { SignupPage } from "./SignupPage";
export { CheckEmailPage } from "./CheckEmailPage";
export { VerifyEmailPage } from "./VerifyEmailPage";
export { ResetPasswordPage } from "./ResetPasswordPage";
