// Pages that load with the first page, so a signed-out start shows its form without waiting.
// Each stands in until its own page lands.
import { Placeholder } from "../components/Placeholder";

export const HomePage = () => <Placeholder page="home" />;
export const LoginPage = () => <Placeholder page="login" />;
export const SignupPage = () => <Placeholder page="signup" />;
export const CheckEmailPage = () => <Placeholder page="check-email" />;
export const VerifyEmailPage = () => <Placeholder page="verify-email" />;
export const ResetPasswordPage = () => <Placeholder page="reset-password" />;
